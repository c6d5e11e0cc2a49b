// The incumbent holder: the cutoff rule over integral and continuous
// objectives, the initial limits from the cutoff parameters, the pool-gap bound,
// offers (with the original-model check), node acceptance and the history.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "mip/records/incumbent.h"
#include "problem/mip_data/holder.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/solution_pool.h"
#include "runtime/env.h"
#include "runtime/param.h"
#include "test_support.h"
#include "virnolib.h"
#include "mip/node/offer.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// min x0 + 2 x1 + 3 x2 subject to x0 + x1 + x2 >= 2 and x0 - x1 <= 1, with
// 0 <= x <= 10 and x0, x1 integer.
struct SmallMip : vtest::DenseModel {
  explicit SmallMip(int objsen = 1)
      : vtest::DenseModel(objsen, {1, 2, 3}, {0, 0, 0}, {10, 10, 10}, {{1, 1, 1}, {1, -1, 0}}, "GL", {2, 1}) {
    EXPECT_EQ(VRNcopyctype(env, lp, "IIC"), 0);
  }
  Environment *e() const { return E(env); }
  vrnlp *p() const { return L(lp); }
};

struct Holder {
  Environment *env;
  IncumbentHolder *h = nullptr;
  Holder(Environment *e, vrnlp *lp) : env(e) { EXPECT_EQ(mip_incumbent_create(e, lp, &h), 0); }
  ~Holder() { mip_incumbent_free(env, &h); }
};

// ---------------------------------------------------------------------------
// The cutoff rule

struct CutoffCase {
  const char *name;
  double objdif, relobjdif, epgap, epagap;
  double step, node_tolerance;
  int keep_equal;
  double z;
  double expected;
};

class CutoffRule : public ::testing::TestWithParam<CutoffCase> {};

TEST_P(CutoffRule, GivesTheCutoffOfTheFormulas) {
  const CutoffCase &c = GetParam();
  SmallMip m;
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_OBJDIF, c.objdif), 0);
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_RELOBJDIF, c.relobjdif), 0);
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_EPGAP, c.epgap), 0);
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_EPAGAP, c.epagap), 0);
  Holder h(m.e(), m.p());
  ASSERT_NE(h.h, nullptr);
  EXPECT_DOUBLE_EQ(mip_incumbent_step_tolerance(h.h), 1e-5);
  mip_incumbent_set_objective_step(h.h, c.step, 0.0);
  mip_incumbent_set_node_tolerance(h.h, c.node_tolerance);
  EXPECT_EQ(mip_cutoff_for_objective(m.e(), h.h, c.keep_equal, c.z), c.expected);
}

// Defaults: OBJDIF 0, RELOBJDIF 0, EPGAP 1e-4, EPAGAP 1e-6; the default
// improvement of z = 10 is then min(1e-10 |z|, 1e-4 |z|) = 1e-9.
const CutoffCase kCutoffCases[] = {
    {"ContinuousDefault", 0, 0, 1e-4, 1e-6, 0, 0, 0, 10, 10 - 1e-9},
    // Integral objective: level 9 plus the margin max(1e-6, 1e-5).
    {"IntegralStepOne", 0, 0, 1e-4, 1e-6, 1, 0, 0, 10, 9 + 1e-5},
    {"IntegralStepTwo", 0, 0, 1e-4, 1e-6, 2, 0, 0, 10, 8 + 1e-5},
    {"IntegralStepTenth", 0, 0, 1e-4, 1e-6, 0.1, 0, 0, 1, 0.1 * 9 + 1e-6},
    {"ObjdifContinuous", 0.5, 0, 1e-4, 1e-6, 0, 0, 0, 10, 9.5},
    {"ObjdifIntegral", 0.5, 0, 1e-4, 1e-6, 1, 0, 0, 10, 9 + 1e-5},
    {"RelobjdifContinuous", 0, 0.1, 1e-4, 1e-6, 0, 0, 0, 10, 9.0},
    {"RelobjdifNegative", 0, 0.1, 1e-4, 1e-6, 0, 0, 0, -10, -11.0},
    // EPGAP and EPAGAP 0: only |1e-50 z| is required.
    {"NoGaps", 0, 0, 0, 0, 0, 0, 0, 10, 10 - std::fabs(1e-50 * 10)},
    // EPAGAP below 1e-10 |z| decides.
    {"AbsoluteGap", 0, 0, 0, 1e-12, 0, 0, 0, 1000, 1000 - 1e-12},
    // EPGAP |z| below 1e-10 |z|: then 1e-10 |z| can still come from EPAGAP.
    {"RelativeGapSmall", 0, 0, 1e-12, 0, 0, 0, 0, 1000, 1000 - 1e-9},
    // Node-solve tolerance: c + 2 t (|c| + 1), no step rounding.
    {"NodeTolerance", 0, 0, 1e-4, 1e-6, 1, 1e-8, 0, 10, (10 - 1e-9) + 2e-8 * ((10 - 1e-9) + 1)},
    {"KeepEqualContinuous", 0, 0, 1e-4, 1e-6, 0, 0, 1, 10, 10 + 1e-10 + 1e-9},
    {"KeepEqualIntegral", 0, 0, 1e-4, 1e-6, 1, 0, 1, 10, 10 + 1e-10 + 1e-9},
    {"KeepEqualNodeTolerance", 0, 0, 1e-4, 1e-6, 0, 1e-8, 1, 10, 10 + 1e-10 + 1e-9},
    {"NoObjective", 0.5, 0, 1e-4, 1e-6, 1, 0, 0, 1e75, 1e75},
};

INSTANTIATE_TEST_SUITE_P(Incumbent, CutoffRule, ::testing::ValuesIn(kCutoffCases),
                         [](const ::testing::TestParamInfo<CutoffCase> &i) { return std::string(i.param.name); });

TEST(IncumbentLimit, CutupOfAMinimisation) {
  SmallMip m;
  {
    Holder h(m.e(), m.p());
    EXPECT_EQ(mip_incumbent_limit(h.h), 1e75);
    EXPECT_EQ(mip_get_cutoff(m.e(), h.h), 1e75);
  }
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTUP, 10), 0);
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTLO, 3), 0);   // not the sense's parameter
  Holder h(m.e(), m.p());
  EXPECT_EQ(mip_incumbent_limit(h.h), 10 + 1e-10 + 1e-9);
  EXPECT_EQ(mip_get_cutoff(m.e(), h.h), 10 + 1e-10 + 1e-9);
  EXPECT_EQ(mip_incumbent_objective(h.h), 1e75);
  EXPECT_FALSE(mip_incumbent_exists(h.h, nullptr));
}

TEST(IncumbentLimit, CutloOfAMaximisation) {
  SmallMip m(-1);
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTLO, 10), 0);
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTUP, 3), 0);
  Holder h(m.e(), m.p());
  const double v = -10.0;
  EXPECT_EQ(mip_incumbent_limit(h.h), v + 1e-10 + std::fabs(v * 1e-10));
  EXPECT_EQ(mip_incumbent_cutoff_unlocked(h.h), v + 1e-10 + std::fabs(v * 1e-10));
}

TEST(IncumbentLimit, LoweringKeepsEqualValuesAndTighteningFollowsTheRule) {
  SmallMip m;
  Holder h(m.e(), m.p());
  mip_incumbent_lower_limit(m.e(), h.h, 20);
  EXPECT_EQ(mip_incumbent_limit(h.h), 20 + 1e-10 + 20 * 1e-10);
  mip_incumbent_lower_limit(m.e(), h.h, 30);   // only ever lowered
  EXPECT_EQ(mip_incumbent_limit(h.h), 20 + 1e-10 + 20 * 1e-10);
  // An objective-only incumbent of 15 with step 1: cutoff at level 14.
  mip_incumbent_set_objective_step(h.h, 1.0, 0.0);
  int accepted = 0;
  mip_offer_incumbent_objective(h.h, m.e(), 0, 0, 5, 7, 15, 0, 0, &accepted);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(mip_incumbent_cutoff_unlocked(h.h), 14 + 1e-5);
  // A proven bound of 12.5 lowers the cutoff to its step-rounded keep-equal value.
  mip_incumbent_tighten_cutoff(m.e(), h.h, 12.5);
  EXPECT_EQ(mip_incumbent_cutoff_unlocked(h.h), 12 + 1e-5);
  EXPECT_LE(mip_incumbent_cutoff_unlocked(h.h), mip_incumbent_limit(h.h));
}

TEST(IncumbentLimit, PruneSwitchOffGivesTheLimit) {
  SmallMip m;
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTUP, 50), 0);
  E(m.env)->mip_params->incumbent_reductions = 0;
  Holder h(m.e(), m.p());
  int accepted = 0;
  mip_offer_incumbent_objective(h.h, m.e(), 0, 0, 0, 0, 10, 0, 0, &accepted);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(mip_get_cutoff(m.e(), h.h), 50 + 1e-10 + 50 * 1e-10);
  EXPECT_EQ(mip_incumbent_pruning_objective(h.h), 1e75);
}

TEST(IncumbentLimit, PoolGapBound) {
  SmallMip m;
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTUP, 100), 0);
  Holder h(m.e(), m.p());
  EXPECT_EQ(mip_incumbent_pruning_bound(h.h), mip_incumbent_limit(h.h));   // no incumbent: 1e75, capped
  int accepted = 0;
  mip_offer_incumbent_objective(h.h, m.e(), 0, 0, 0, 0, 10, 0, 0, &accepted);
  // Both pool gaps at their default 1e75: the limit caps the bound.
  EXPECT_EQ(mip_incumbent_pruning_bound(h.h), mip_incumbent_limit(h.h));
  h.h->pool_relative_gap = 0.1;
  EXPECT_EQ(mip_incumbent_pruning_bound(h.h), 11.0 + 11.0 * 1e-10);
  h.h->pool_absolute_gap = 0.5;
  EXPECT_EQ(mip_incumbent_pruning_bound(h.h), 10.5 + 10.5 * 1e-10);
  h.h->pool_relative_gap = 1e75;
  h.h->pool_absolute_gap = 200;
  EXPECT_EQ(mip_incumbent_pruning_bound(h.h), mip_incumbent_limit(h.h));
}

// Readers of the lock-free accessors run while a writer lowers the cutoff:
// under the thread sanitizer the accesses must be race-free, and a reader
// never sees a value above the limit it started from.
TEST(IncumbentLimit, LockFreeReadersSeeWholeValues) {
  SmallMip m;
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTUP, 1000), 0);
  Holder h(m.e(), m.p());
  const double start = mip_incumbent_limit(h.h);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      const double c = mip_incumbent_cutoff_unlocked(h.h);
      const double l = mip_incumbent_limit(h.h);
      if (c > start || l > start || c != c) bad.fetch_add(1);
      (void)mip_incumbent_objective(h.h);
      (void)mip_incumbent_found_at(h.h);
    }
  });
  for (int k = 999; k > 0; k -= 7) {
    mip_incumbent_lower_limit(m.e(), h.h, k);
    int accepted = 0;
    mip_offer_incumbent_objective(h.h, m.e(), 0, 0, k, k, k + 0.5, 0, 0, &accepted);
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_LE(mip_incumbent_cutoff_unlocked(h.h), mip_incumbent_limit(h.h));
}

// ---------------------------------------------------------------------------
// Offers, acceptance and the history

struct PreparedMip : SmallMip {
  MipObject *mip = nullptr;
  explicit PreparedMip(int objsen = 1) : SmallMip(objsen) {
    if (!p()->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(e(), p()), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(e(), p(), 0, 0, nullptr), 0);
    mip = p()->mip ? p()->mip->mip_object : nullptr;
    if (mip && mip->incumbent) mip_incumbent_set_mip_object(mip->incumbent, mip);
  }
};

TEST(IncumbentOffer, FeasibleBecomesIncumbentWorseChangesNothing) {
  PreparedMip m;
  ASSERT_NE(m.mip, nullptr);
  IncumbentHolder *h = m.mip->incumbent;
  SolutionPool *pool = m.mip->working_pool;
  ASSERT_NE(h, nullptr);
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(mip_resize_incumbent_history(m.e(), h, 3), 0);
  const double a[] = {2, 0, 0};   // objective 2
  const double b[] = {1, 1, 0};   // objective 3
  int accepted = 0;
  ASSERT_EQ(mip_offer_incumbent(h, m.e(), nullptr, m.p(), pool, 0, 3, 0, 4, 9, 11, 0, b, 0, 0, nullptr, 0, nullptr,
                                nullptr, 0, 1, &accepted),
            0);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(mip_incumbent_objective(h), 3);
  EXPECT_TRUE(mip_incumbent_exists(h, nullptr));
  EXPECT_EQ(mip_incumbent_node(h, nullptr), 9);
  EXPECT_EQ(mip_incumbent_history_count(h), 0);
  EXPECT_EQ(pool->count, 1);
  // The same solution again: not better, and the pool keeps one copy.
  ASSERT_EQ(mip_offer_incumbent(h, m.e(), nullptr, m.p(), pool, 0, 3, 0, 4, 9, 11, 0, b, 0, 0, nullptr, 0, nullptr,
                                nullptr, 0, 1, &accepted),
            0);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(pool->count, 1);
  // A better one: the old incumbent enters the history.
  ASSERT_EQ(mip_offer_incumbent(h, m.e(), nullptr, m.p(), pool, 0, 2, 0, 5, 10, 12, 0, a, 0, 0, nullptr, 0, nullptr,
                                nullptr, 0, 1, &accepted),
            0);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(mip_incumbent_objective(h), 2);
  ASSERT_EQ(mip_incumbent_history_count(h), 1);
  double hx[3] = {-1, -1, -1}, hz = 0;
  mip_read_history_entry(m.e(), h, 0, hx, &hz);
  EXPECT_EQ(hz, 3);
  EXPECT_EQ(std::vector<double>(hx, hx + 3), std::vector<double>(b, b + 3));
  EXPECT_EQ(std::vector<double>(h->current->x, h->current->x + 3), std::vector<double>(a, a + 3));
  EXPECT_EQ(pool->count, 2);
  // A worse one: incumbent, cutoff and history stay.
  const double cutoff = mip_incumbent_cutoff_unlocked(h);
  const double w[] = {2, 2, 0};   // objective 6
  ASSERT_EQ(mip_offer_incumbent(h, m.e(), nullptr, m.p(), nullptr, 0, 6, 0, 6, 11, 13, 0, w, 0, 0, nullptr, 0,
                                nullptr, nullptr, 0, 1, &accepted),
            0);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(mip_incumbent_objective(h), 2);
  EXPECT_EQ(mip_incumbent_cutoff_unlocked(h), cutoff);
  EXPECT_EQ(mip_incumbent_history_count(h), 1);
  EXPECT_EQ(mip_incumbent_node(h, nullptr), 10);
  // Values missing: never reaches the pool.
  ASSERT_EQ(mip_offer_incumbent(h, m.e(), nullptr, m.p(), pool, 0, 1, 0, 6, 11, 13, 0, w, 1, 0, nullptr, 0, nullptr,
                                nullptr, 0, 1, &accepted),
            0);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(pool->count, 2);
}

TEST(IncumbentOffer, AboveTheLimitIsRefusedBeforeThePool) {
  PreparedMip m;
  IncumbentHolder *h = m.mip->incumbent;
  mip_incumbent_lower_limit(m.e(), h, 2.5);
  const double b[] = {1, 1, 0};
  int accepted = 0;
  ASSERT_EQ(mip_offer_incumbent(h, m.e(), nullptr, m.p(), m.mip->working_pool, 0, 3, 0, 0, 0, 0, 0, b, 0, 0, nullptr,
                                0, nullptr, nullptr, 0, 1, &accepted),
            0);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(m.mip->working_pool->count, 0);
}

TEST(IncumbentHistory, CapacityThreeKeepsTheThreeLatest) {
  PreparedMip m;
  IncumbentHolder *h = m.mip->incumbent;
  ASSERT_EQ(mip_resize_incumbent_history(m.e(), h, 3), 0);
  for (double z : {40.0, 30.0, 20.0, 10.0}) {
    const double x[] = {z, 0, 0};
    int accepted = 0;
    ASSERT_EQ(mip_offer_incumbent(h, m.e(), nullptr, m.p(), nullptr, 0, z, 0, 0, 0, 0, 0, x, 0, 0, nullptr, 0,
                                  nullptr, nullptr, 1, 0, &accepted),
              0);
    EXPECT_EQ(accepted, 1);
  }
  EXPECT_EQ(mip_incumbent_objective(h), 10);
  ASSERT_EQ(mip_incumbent_history_count(h), 3);
  const double expect[] = {20, 30, 40};
  for (int i = 0; i < 3; ++i) {
    double x[3] = {0, 0, 0}, z = 0;
    mip_read_history_entry(m.e(), h, i, x, &z);
    EXPECT_EQ(z, expect[i]);
    EXPECT_EQ(x[0], expect[i]);
  }
  // An objective-only improvement flags the values missing; a push then leaves
  // the history alone.
  int accepted = 0;
  mip_offer_incumbent_objective(h, m.e(), 0, 0, 0, 0, 5, 0, 0, &accepted);
  EXPECT_EQ(h->current->values_missing, 1);
  mip_record_objective_incumbent(m.e(), m.p(), m.mip, 0, 4);
  EXPECT_EQ(mip_incumbent_objective(h), 4);
  EXPECT_EQ(mip_incumbent_history_count(h), 3);
  double z = 0;
  mip_read_history_entry(m.e(), h, 0, nullptr, &z);
  EXPECT_EQ(z, 20);
}

// A presolved problem: the candidate is mapped back and tested on the user's
// model, which it violates.  (Presolve keeps its data for continuous models;
// the check reads the original's rows and bounds.)
TEST(IncumbentOffer, ViolatingTheOriginalModelIsRejected) {
  vtest::ReadModel m("afiro", {{VRN_PARAM_SIMDISPLAY, 0}});
  ASSERT_NE(m.lp, nullptr);
  const int n0 = VRNgetnumcols(m.env, m.lp);
  ASSERT_EQ(VRNlpopt(m.env, m.lp), 0);
  std::vector<double> opt(static_cast<size_t>(n0), 0.0);
  ASSERT_EQ(VRNgetx(m.env, m.lp, opt.data(), 0, n0 - 1), 0);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_NUMERICALEMPHASIS, 1), 0);
  ASSERT_EQ(VRNpresolve(m.env, m.lp, VRN_ALG_PRIMAL), 0);
  VRNCLPptr red = nullptr;
  ASSERT_EQ(VRNgetredlp(m.env, m.lp, &red), 0);
  ASSERT_NE(red, nullptr);
  vrnlp *presolved = const_cast<vrnlp *>(reinterpret_cast<const vrnlp *>(red));
  const int n = presolved->data->ncols;
  ASSERT_GE(n, 1);
  Environment *env = E(m.env);
  Holder h(env, presolved);
  ASSERT_NE(h.h, nullptr);
  m.capture_results();
  // Every presolved column at -1 maps to user columns below their lower bound 0.
  std::vector<double> bad(static_cast<size_t>(n), -1.0);
  std::vector<double> orig(static_cast<size_t>(n0), 0.0);
  ASSERT_EQ(VRNuncrushx(m.env, m.lp, orig.data(), bad.data()), 0);
  ASSERT_LT(*std::min_element(orig.begin(), orig.end()), -0.5);
  int accepted = 1;
  ASSERT_EQ(mip_offer_incumbent(h.h, env, L(m.lp), presolved, nullptr, 0, 0.0, 0, 0, 0, 0, 0, bad.data(), 0, 0,
                                nullptr, 0, nullptr, nullptr, 0, 1, &accepted),
            0);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(m.out.text, "Integer feasible solution rejected --- infeasible on original model\n");
  EXPECT_FALSE(mip_incumbent_exists(h.h, nullptr));
  // Without the check flag the same point is taken.
  ASSERT_EQ(mip_offer_incumbent(h.h, env, L(m.lp), presolved, nullptr, 0, 0.0, 0, 0, 0, 0, 0, bad.data(), 0, 0,
                                nullptr, 0, nullptr, nullptr, 0, 0, &accepted),
            0);
  EXPECT_EQ(accepted, 1);
  // The user's optimum, crushed, passes the check.
  Holder h2(env, presolved);
  std::vector<double> pre(static_cast<size_t>(n), 0.0);
  ASSERT_EQ(VRNcrushx(m.env, m.lp, opt.data(), pre.data()), 0);
  m.out.text.clear();
  ASSERT_EQ(mip_offer_incumbent(h2.h, env, L(m.lp), presolved, nullptr, 0, -464.75, 0, 0, 0, 0, 0, pre.data(), 0, 0,
                                nullptr, 0, nullptr, nullptr, 0, 1, &accepted),
            0);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(m.out.text, "");
}

TEST(IncumbentAccept, NodeSolutionWithStrictAndLooseTests) {
  PreparedMip m;
  IncumbentHolder *h = m.mip->incumbent;
  int accepted = 0;
  mip_offer_incumbent_objective(h, m.e(), 0, 0, 0, 0, 100 + 5e-9, 0, 0, &accepted);
  ASSERT_EQ(accepted, 1);
  MipSearchRecord rec{};
  // Without a problem the objective is taken as given.
  int code = -1;
  double out = 0;
  ASSERT_EQ(mip_accept_node_incumbent(m.mip, h, nullptr, &rec, nullptr, 0, 100, 0, 0, 0, 0, nullptr, 0, &out,
                                      nullptr, 0, 0, m.e(), nullptr, nullptr, &accepted, nullptr, &code),
            0);
  EXPECT_EQ(accepted, 0);   // 100 + 101e-10 exceeds the incumbent
  EXPECT_EQ(code, -1);
  EXPECT_EQ(out, 1e75);
  ASSERT_EQ(mip_accept_node_incumbent(m.mip, h, nullptr, &rec, nullptr, 0, 100, 0, 0, 0, 0, nullptr, 1, &out,
                                      nullptr, 0, 0, m.e(), nullptr, nullptr, &accepted, nullptr, &code),
            0);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(out, 100);
  EXPECT_EQ(mip_incumbent_objective(h), 100);
  // The candidate-rejected flag refuses once and is cleared.
  rec.word_121 = 1;
  ASSERT_EQ(mip_accept_node_incumbent(m.mip, h, nullptr, &rec, nullptr, 0, 50, 0, 0, 0, 0, nullptr, 1, &out, nullptr,
                                      0, 0, m.e(), nullptr, nullptr, &accepted, nullptr, &code),
            0);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(rec.word_121, 0);
}

TEST(IncumbentAccept, ObjectiveOfTheValuesAndTheLimit) {
  PreparedMip m;
  IncumbentHolder *h = m.mip->incumbent;
  MipSearchRecord rec{};
  double x[] = {1, 1, 0};   // objective 3 on the problem
  rec.lp_x = x;
  int accepted = 0, code = -1, pool_status = 7;
  double out = 0;
  ASSERT_EQ(mip_accept_node_incumbent(m.mip, h, m.p(), &rec, m.mip->working_pool, 0, 99, 0, 3, 4, 5, nullptr, 0,
                                      &out, nullptr, 0, 0, m.e(), nullptr, nullptr, &accepted, &pool_status, &code),
            0);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(pool_status, 0);
  EXPECT_EQ(m.mip->working_pool->count, 1);
  EXPECT_EQ(mip_incumbent_has_values(h), 1);
  EXPECT_EQ(std::vector<double>(h->current->x, h->current->x + 3), std::vector<double>(x, x + 3));
  EXPECT_EQ(m.mip->incumbent_objective, 3);
  // Above the limit: code 5.
  mip_incumbent_lower_limit(m.e(), h, 1);
  double y[] = {2, 0, 0};
  rec.lp_x = y;
  ASSERT_EQ(mip_accept_node_incumbent(m.mip, h, m.p(), &rec, nullptr, 0, 0, 0, 3, 4, 5, nullptr, 0, &out, nullptr, 0,
                                      0, m.e(), nullptr, nullptr, &accepted, nullptr, &code),
            0);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(mip_incumbent_objective(h), 3);
}

}  // namespace

// ---------------------------------------------------------------------------
// Readers and basis edits

// Lists read into short arrays give the negative shortfall and 1207 with the
// first entries; x of an objective-only incumbent is 3023 while the reader
// that falls back to the history gives its best entry.
TEST(IncumbentReaders, ListsValuesAndTheHistoryFallback) {
  PreparedMip m;
  IncumbentHolder *h = m.mip->incumbent;
  ASSERT_EQ(mip_resize_incumbent_history(m.e(), h, 2), 0);
  double x[3] = {-1, -1, -1}, z = 0;
  EXPECT_EQ(mip_read_incumbent_x(m.e(), h, x), 3023) << "no incumbent yet";
  EXPECT_EQ(mip_read_incumbent_or_last_x(m.e(), h, x), 3023);
  EXPECT_EQ(mip_incumbent_value_of(m.e(), h, 0), 0.0);
  const double b[] = {1, 1, 0};
  const int32_t cstat[] = {1, 0, 2, 1, 0};
  const int32_t rstat[] = {1, 1};
  int accepted = 0;
  ASSERT_EQ(mip_offer_incumbent(h, m.e(), nullptr, m.p(), nullptr, 0, 3, 0, 1, 1, 0, 0, b, 0, 5, cstat, 2, rstat,
                                nullptr, 1, 0, &accepted),
            0);
  ASSERT_EQ(accepted, 1);
  int ccap = 3, rcap = 2;
  int got_c[5] = {9, 9, 9, 9, 9}, got_r[2] = {9, 9};
  EXPECT_EQ(mip_read_incumbent(m.e(), h, &z, x, &ccap, got_c, &rcap, got_r), 1207);
  EXPECT_EQ(ccap, -2);
  EXPECT_EQ(rcap, 2);
  EXPECT_EQ(std::vector<int>(got_c, got_c + 5), (std::vector<int>{1, 0, 2, 9, 9}));
  EXPECT_EQ(z, 3);
  EXPECT_EQ(std::vector<double>(x, x + 3), std::vector<double>(b, b + 3));
  double part[2] = {0, 0};
  ASSERT_EQ(mip_read_incumbent_x_range(m.e(), h, part, 1, 2), 0);
  EXPECT_EQ(part[0], 1);
  EXPECT_EQ(part[1], 0);
  // A better incumbent pushes b to the history; a record without values
  // (as an objective-only incumbent leaves it) then reads from there.
  const double a[] = {2, 0, 0};
  ASSERT_EQ(mip_offer_incumbent(h, m.e(), nullptr, m.p(), nullptr, 0, 2, 0, 2, 2, 0, 0, a, 0, 0, nullptr, 0, nullptr,
                                nullptr, 1, 0, &accepted),
            0);
  ASSERT_EQ(mip_incumbent_history_count(h), 1);
  h->current->has_values = 0;
  EXPECT_EQ(mip_read_incumbent_x(m.e(), h, x), 3023);
  ASSERT_EQ(mip_read_incumbent_or_last_x(m.e(), h, x), 0);
  EXPECT_EQ(std::vector<double>(x, x + 3), std::vector<double>(b, b + 3));
  EXPECT_EQ(mip_incumbent_value_of(m.e(), h, 1), 1.0);
}

TEST(IncumbentReaders, LargestIntegralityViolation) {
  PreparedMip m;
  IncumbentHolder *h = m.mip->incumbent;
  const char types[] = {'I', 'I', 'C'};
  struct Case {
    double v, expect;
  };
  double z = -100;
  for (const Case c : {Case{2.9999999, 0.0}, Case{2.4, 0.4}, Case{2.6, 0.4}, Case{3.0, 0.0}}) {
    SCOPED_TRACE(c.v);
    z -= 10;   // each one better than the last
    const double x[] = {c.v, 1, 0.5};   // the continuous 0.5 never counts
    int accepted = 0;
    ASSERT_EQ(mip_offer_incumbent(h, m.e(), nullptr, m.p(), nullptr, 0, z, 0, 0, 0, 0, 0, x, 0, 0, nullptr,
                                  0, nullptr, nullptr, 1, 0, &accepted),
              0);
    ASSERT_EQ(accepted, 1);
    EXPECT_NEAR(mip_incumbent_max_int_violation(m.e(), h, types, 1e-5), c.expect, 1e-12);
  }
}

// Deleting rows 2..10 from a list of 5 keeps rows 0 and 1; a range that
// starts past the list removes nothing (and the count does not grow).
TEST(IncumbentReaders, DeletingBasisRanges) {
  PreparedMip m;
  IncumbentHolder *h = m.mip->incumbent;
  const double b[] = {1, 1, 0};
  const int32_t cstat[] = {1, 0, 2};
  const int32_t rstat[] = {0, 1, 2, 3, 1};
  int accepted = 0;
  ASSERT_EQ(mip_offer_incumbent(h, m.e(), nullptr, m.p(), nullptr, 0, 3, 0, 1, 1, 0, 0, b, 0, 3, cstat, 5, rstat,
                                nullptr, 1, 0, &accepted),
            0);
  mip_incumbent_delete_basis_ranges(m.e(), h, 2, 10, 7, 9);
  ASSERT_EQ(h->current->row_status_count, 2);
  EXPECT_EQ(h->current->row_status[0], 0);
  EXPECT_EQ(h->current->row_status[1], 1);
  EXPECT_EQ(h->current->column_status_count, 3) << "columns 7..9 lie past the list";
  mip_incumbent_delete_basis_ranges(m.e(), h, 5, 6, 1, 1);
  EXPECT_EQ(h->current->row_status_count, 2);
  ASSERT_EQ(h->current->column_status_count, 2);
  EXPECT_EQ(h->current->column_status[1], 2);
}
