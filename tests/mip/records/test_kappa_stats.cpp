// The condition-number statistics of node-LP bases: the class of an estimate,
// the sampling modes, the merge operations, the quality codes 52 to 57 and
// the report.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/records/kappa_stats.h"
#include "mip/records/object.h"
#include "mip_check.h"
#include "mip_fixture.h"
#include "problem/model/problem_record.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *R(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// An LP whose optimal basis is diag(b, a): its condition number is b/a for
// a <= 1 <= b (no scaling, no presolve).
struct DiagonalLp : vtest::DenseModel {
  explicit DiagonalLp(double a, double b = 1)
      : vtest::DenseModel(1, {-1, -1}, {0, 0}, {1e20, 1e20}, {{b, 0}, {0, a}}, "LL", {b, a}, {},
                          {{VRN_PARAM_SCAIND, -1}, {VRN_PARAM_PREIND, 0}}) {
    EXPECT_EQ(VRNlpopt(env, lp), 0);
    EXPECT_EQ(VRNgetstat(env, lp), 1);
  }
};

struct Record {
  explicit Record(Environment *e) : env(e) {
    int st = -1;
    k = mip_kappa_create(env, &st);
    EXPECT_EQ(st, 0);
  }
  ~Record() { mip_kappa_free(env, &k); }
  Environment *env;
  KappaStats *k = nullptr;
};

struct ClassCase {
  double a, b;                   // basis diag(b, a): kappa b/a
  int64_t KappaStats::*counted;  // the class it must land in
};

TEST(KappaSample, EachEstimateLandsInItsClass) {
  const ClassCase cases[] = {{1e-3, 1, &KappaStats::stable},
                             {1e-8, 1, &KappaStats::suspicious},
                             {1e-12, 1, &KappaStats::unstable},
                             {1e-11, 1e4, &KappaStats::illposed}};
  for (const ClassCase &c : cases) {
    DiagonalLp m(c.a, c.b);
    Record r(E(m.env));
    ASSERT_NE(r.k, nullptr);
    double estimate = 0;
    ASSERT_EQ(VRNgetdblquality(m.env, m.lp, &estimate, VRN_KAPPA), 0);
    ASSERT_GT(estimate, 0.5 * c.b / c.a);
    ASSERT_LT(estimate, 2 * c.b / c.a);
    EXPECT_EQ(mip_kappa_sample(E(m.env), MIP_KAPPA_FULL, r.k, R(m.lp)), 0);
    EXPECT_EQ(r.k->*c.counted, 1) << c.a;
    EXPECT_EQ(r.k->stable + r.k->suspicious + r.k->unstable + r.k->illposed, 1);
    EXPECT_EQ(r.k->bases, 1);
    EXPECT_EQ(r.k->lp_count, 1);
    EXPECT_DOUBLE_EQ(r.k->max_kappa, estimate);
  }
}

TEST(KappaSample, SampleModeTakesTheFirstOfEveryTenAndOffTakesNone) {
  DiagonalLp m(1e-3);
  Record every_tenth(E(m.env)), off(E(m.env));
  for (int i = 0; i < 25; ++i) {
    mip_kappa_sample(E(m.env), MIP_KAPPA_SAMPLE, every_tenth.k, R(m.lp));
    mip_kappa_sample(E(m.env), MIP_KAPPA_OFF, off.k, R(m.lp));
  }
  EXPECT_EQ(every_tenth.k->lp_count, 25);
  EXPECT_EQ(every_tenth.k->bases, 3);   // the 1st, 11th and 21st
  EXPECT_EQ(off.k->lp_count, 0);
  EXPECT_EQ(off.k->bases, 0);
}

// The estimate is not charged to the search, nor to a counter other threads
// share: its work lands on the calling thread's discard counter.
TEST(KappaSample, TheEstimateChargesOnlyTheThreadsDiscardCounter) {
  DiagonalLp m(1e-3);
  Record r(E(m.env));
  WorkCounter *own = env_counter(E(m.env));
  ASSERT_FALSE(clk_is_uncounted(own));
  const uint64_t own_before = own->count;
  const uint64_t shared_before = clk_get_default_counter()->count;
  const uint64_t discard_before = clk_get_discard_counter()->count;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mip_kappa_sample(E(m.env), MIP_KAPPA_FULL, r.k, R(m.lp)), 0);
  EXPECT_EQ(r.k->bases, 5);
  EXPECT_EQ(env_counter(E(m.env)), own);
  EXPECT_EQ(own->count, own_before);
  EXPECT_EQ(clk_get_default_counter()->count, shared_before);
  EXPECT_GT(clk_get_discard_counter()->count, discard_before);
}

TEST(KappaSample, AnLpWithoutFactorizationChangesNothing) {
  vtest::DenseModel m(1, {-1, -1}, {0, 0}, {1e20, 1e20}, {{1, 0}, {0, 1}}, "LL", {1, 1});
  Record r(E(m.env));
  EXPECT_EQ(mip_kappa_sample(E(m.env), MIP_KAPPA_FULL, r.k, R(m.lp)), 0);
  EXPECT_EQ(r.k->lp_count, 0);
  EXPECT_EQ(r.k->bases, 0);
}

// Counts set by hand: the attention level, the fractions and the report.
TEST(KappaStatistics, AttentionLevelAndReportFromTheCounts) {
  miptest::DenseMip m({0, 0}, {1, 1}, "BB", {{1, 1}}, "L", {1}, {-1, -1});
  m.prepare();
  KappaStats *k = mip_kappa_of_problem(m.record());
  ASSERT_NE(k, nullptr);
  double v = 0;
  EXPECT_EQ(VRNgetdblquality(m.env, m.lp, &v, VRN_KAPPA_MAX), 1269);
  k->bases = 100;
  k->lp_count = 100;
  k->stable = 88;
  k->unstable = 10;
  k->illposed = 2;
  k->max_kappa = 3e15;
  EXPECT_DOUBLE_EQ(mip_kappa_attention(m.environment(), k), 0.05);
  double a[6];
  ASSERT_EQ(mip_kappa_get_quality(m.environment(), m.record(), &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]), 0);
  EXPECT_DOUBLE_EQ(a[0], 3e15);
  EXPECT_DOUBLE_EQ(a[1], 0.88);
  EXPECT_DOUBLE_EQ(a[2], 0.0);
  EXPECT_DOUBLE_EQ(a[3], 0.10);
  EXPECT_DOUBLE_EQ(a[4], 0.02);
  EXPECT_DOUBLE_EQ(a[5], 0.05);
  vtest::TextCapture out;
  VRNCHANNELptr results = nullptr;
  VRNgetchannels(m.env, &results, nullptr, nullptr, nullptr);
  VRNaddfuncdest(m.env, results, &out, &vtest::TextCapture::put);
  mip_kappa_report(m.environment(), m.record());
  EXPECT_NE(out.text.find("Percentage (number) of ill-posed bases:    2.00%   (2)\n"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("Attention level:                         0.050000\n"
                          "VIRNO encountered numerical difficulties while solving this model.\n"),
            std::string::npos)
      << out.text;
  // Only stable bases: no attention lines.
  k->stable = 100;
  k->unstable = k->illposed = 0;
  out.text.clear();
  mip_kappa_report(m.environment(), m.record());
  EXPECT_NE(out.text.find("of stable bases:     100.00%   (100)\n"), std::string::npos) << out.text;
  EXPECT_EQ(out.text.find("Attention level"), std::string::npos) << out.text;
}

TEST(KappaStatistics, MergeOperations) {
  vtest::ApiEnv api;
  Environment *env = E(api.env);
  Record a(env), b(env);
  a.k->bases = a.k->lp_count = 10;
  a.k->stable = 7;
  a.k->unstable = 3;
  a.k->max_kappa = 1e11;
  b.k->bases = b.k->lp_count = 4;
  b.k->illposed = 4;
  b.k->max_kappa = 1e15;
  mip_kappa_add(a.k, b.k);
  EXPECT_EQ(a.k->bases, 14);
  EXPECT_EQ(a.k->illposed, 4);
  EXPECT_DOUBLE_EQ(a.k->max_kappa, 1e15);
  mip_kappa_subtract(b.k, a.k);
  EXPECT_EQ(a.k->bases, 10);
  EXPECT_EQ(a.k->illposed, 0);
  EXPECT_EQ(a.k->stable, 7);
  mip_kappa_subtract(a.k, a.k);   // the same record: nothing
  EXPECT_EQ(a.k->bases, 10);
  int st = -1;
  KappaStats *c = mip_kappa_clone(env, a.k, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(c->bases, 10);
  EXPECT_EQ(c->unstable, 3);
  mip_kappa_copy_counts(b.k, c);
  EXPECT_EQ(c->bases, 4);
  EXPECT_EQ(c->stable, 0);
  EXPECT_DOUBLE_EQ(c->max_kappa, 1e15);
  // A source that saw no LP is not copied.
  Record empty(env);
  mip_kappa_copy(env, c, empty.k);
  EXPECT_EQ(c->bases, 4);
  mip_kappa_free(env, &c);
  EXPECT_EQ(c, nullptr);
}

// A search with sampling: the classes add up to the bases sampled, every node
// LP sampled in mode 2 and every tenth in mode 1; the quality codes agree.
// In a parallel search each worker samples every tenth of the node LPs its
// copy counts (the search's count as its last exchange left it, and its own):
// every tenth of the search's in all, not exactly.
TEST(KappaSearch, CountsAddUpAfterARunAnd1269Without) {
  for (int threads : {1, 2}) {
    const miptest::SmallMip t{"knapsack", -1, {12, 11, 9, 8, 7, 7, 6, 5, 5, 4, 3, 3}, std::vector<double>(12, 0.0),
                              std::vector<double>(12, 1.0),
                              {{7, 6, 5, 5, 4, 4, 4, 3, 3, 2, 2, 1}, {3, 5, 4, 2, 6, 1, 3, 4, 2, 5, 1, 3}}, "LL",
                              {17.5, 14.5}, "BBBBBBBBBBBB"};
    for (int mode : {0, 1, 2}) {
      vtest::ApiEnv api;
      VRNENVptr env = api.env;
      int st = 0;
      VRNLPptr lp = VRNcreateprob(env, &st, "kappa");
      ASSERT_TRUE(miptest::copy_small_mip(env, lp, t));
      VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
      VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
      VRNsetintparam(env, VRN_PARAM_PREIND, 0);
      VRNsetintparam(env, VRN_PARAM_MIPKAPPASTATS, mode);
      VRNsetintparam(env, VRN_PARAM_THREADS, threads);
      ASSERT_EQ(VRNmipopt(env, lp), 0);
      EXPECT_EQ(VRNgetstat(env, lp), 101);
      double best = 0, z = 0;
      ASSERT_TRUE(miptest::enumerate_optimum(t, &best));
      ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
      EXPECT_NEAR(z, best, 1e-9);
      double q[6];
      const int codes[] = {VRN_KAPPA_STABLE, VRN_KAPPA_SUSPICIOUS, VRN_KAPPA_UNSTABLE, VRN_KAPPA_ILLPOSED,
                           VRN_KAPPA_MAX, VRN_KAPPA_ATTENTION};
      if (mode == 0) {
        for (int c : codes) EXPECT_EQ(VRNgetdblquality(env, lp, &q[0], c), 1269) << c;
        api.take();
      } else {
        for (int i = 0; i < 6; ++i) ASSERT_EQ(VRNgetdblquality(env, lp, &q[i], codes[i]), 0) << codes[i];
        const KappaStats *k = mip_kappa_of_problem(R(lp));
        ASSERT_NE(k, nullptr);
        EXPECT_GT(k->bases, 0);
        EXPECT_EQ(k->stable + k->suspicious + k->unstable + k->illposed, k->bases);
        if (mode == 2 || threads == 1) {
          EXPECT_EQ(k->bases, mode == 2 ? k->lp_count : (k->lp_count + 9) / 10) << threads << " threads";
        } else {
          EXPECT_LT(k->bases, k->lp_count) << threads << " threads";
        }
        EXPECT_NEAR(q[0] + q[1] + q[2] + q[3], 1.0, 1e-12);
        EXPECT_GE(q[4], 1.0);
        EXPECT_NEAR(q[5], q[3] + 0.3 * q[2] + 0.01 * q[1], 1e-12);
      }
      VRNfreeprob(env, &lp);
    }
  }
}

TEST(KappaSearch, AContinuousProblemIsNotAMip) {
  DiagonalLp m(1e-3);
  double v = 0;
  EXPECT_EQ(VRNgetdblquality(m.env, m.lp, &v, VRN_KAPPA_MAX), 3003);
}

}  // namespace
