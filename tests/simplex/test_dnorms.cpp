// The dual steepest-edge record and its norms on the optimal basis of small
// Netlib models: the exact norms against the rows of B^-1 inverted densely by
// the test from the problem's own columns, the unit norms, the start's stored
// norms (missing ones computed anew), VRNkilldnorms, the stop request,
// out-of-memory while creating the record, and the updates after real pivots
// against the norms of the new basis inverted densely again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lu/lu.h"
#include "pivot_problems.h"
#include "problem/model/problem_record.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "runtime/workvec.h"
#include "simplex/dual/pricing.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/row_copy.h"
#include "simplex/shared/basis_setup.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr e) { return reinterpret_cast<Environment *>(e); }
vrnlp *P(VRNLPptr l) { return reinterpret_cast<vrnlp *>(l); }

using Dense = std::vector<std::vector<double>>;

// Column h of the simplex's column space as the problem data holds it, dense
// over the rows: a structural column from the matrix, a logical one as its
// single slack entry.
std::vector<double> dense_column(const ProblemData *d, int h) {
  std::vector<double> c(static_cast<size_t>(d->nrows), 0.0);
  if (h < d->ncols_ext) {
    for (int64_t p = d->matbeg[h]; p < d->matbeg[h] + d->matcnt[h]; ++p)
      c[static_cast<size_t>(d->matind[p])] += d->matval[p];
  } else {
    c[static_cast<size_t>(d->slackrow[h - d->ncols_ext])] = d->slackcoef[h - d->ncols_ext];
  }
  return c;
}

// B^-1 of the basis head by Gauss-Jordan elimination with partial pivoting.
Dense dense_inverse(const vrnlp *lp) {
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  Dense a(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(2 * m), 0.0));
  for (int p = 0; p < m; ++p) {
    const std::vector<double> c = dense_column(d, lp->solinfo->head[p]);
    for (int i = 0; i < m; ++i) a[static_cast<size_t>(i)][static_cast<size_t>(p)] = c[static_cast<size_t>(i)];
    a[static_cast<size_t>(p)][static_cast<size_t>(m + p)] = 1.0;
  }
  for (int k = 0; k < m; ++k) {
    int piv = k;
    for (int i = k + 1; i < m; ++i)
      if (std::fabs(a[static_cast<size_t>(i)][static_cast<size_t>(k)]) >
          std::fabs(a[static_cast<size_t>(piv)][static_cast<size_t>(k)]))
        piv = i;
    std::swap(a[static_cast<size_t>(k)], a[static_cast<size_t>(piv)]);
    const double pv = a[static_cast<size_t>(k)][static_cast<size_t>(k)];
    EXPECT_GT(std::fabs(pv), 1e-12) << "singular basis at column " << k;
    for (double &v : a[static_cast<size_t>(k)]) v /= pv;
    for (int i = 0; i < m; ++i) {
      if (i == k) continue;
      const double f = a[static_cast<size_t>(i)][static_cast<size_t>(k)];
      if (f == 0) continue;
      for (int j = 0; j < 2 * m; ++j)
        a[static_cast<size_t>(i)][static_cast<size_t>(j)] -= f * a[static_cast<size_t>(k)][static_cast<size_t>(j)];
    }
  }
  // Row i of [I | B^-1] after elimination: B^-1 has row p for basis position p.
  Dense inv(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(m)));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) inv[static_cast<size_t>(i)][static_cast<size_t>(j)] = a[static_cast<size_t>(i)][static_cast<size_t>(m + j)];
  return inv;
}

// ||row i of B^-1||^2 for every basis position.
std::vector<double> dense_slack_norms(const vrnlp *lp) {
  const Dense inv = dense_inverse(lp);
  std::vector<double> w;
  for (const auto &row : inv) {
    double s = 0;
    for (double v : row) s += v * v;
    w.push_back(s);
  }
  return w;
}

// A fresh steepest-edge record of the given pricing type on a problem set up
// for pivoting, its norms not yet computed (advanced: the DualState's
// norms_from_start).
DualNormData *fresh_record(Environment *env, vrnlp *lp, int type, int advanced) {
  DualState *ds = lp->dual_state;
  ds->pricing_mode = type;
  ds->norms_from_start = advanced;
  EXPECT_EQ(spx_init_dual_norms(env, lp), 0);
  DualNormData *r = ds->dual_norms;
  EXPECT_NE(r, nullptr);
  if (r) r->norms_valid = 0;
  return r;
}

// A Netlib model solved to its known optimum, then set up for pivoting (the
// problem data scaled as the factor has it, the DualState and the factor of
// the optimal basis present).
struct OnOptimum {
  explicit OnOptimum(const std::string &name, std::initializer_list<std::pair<int, int>> params = {})
      : R(name, params) {
    EXPECT_NE(R.lp, nullptr);
    EXPECT_EQ(VRNlpopt(R.env, R.lp), 0);
    EXPECT_EQ(VRNgetstat(R.env, R.lp), VRN_STAT_OPTIMAL);
    double z = 0, known = 0;
    EXPECT_EQ(VRNgetobjval(R.env, R.lp, &z), 0);
    EXPECT_TRUE(vtest::known_optimum("netlib", name, &known));
    EXPECT_NEAR(z, known, 1e-6 * (1 + std::fabs(known)));
    env = E(R.env);
    lp = P(R.lp);
    EXPECT_EQ(spx_setup_pivot_basis(env, lp, 0, 1), 0);
    m = lp->data->nrows;
  }
  DualState *ds() const { return lp->dual_state; }
  // A fresh record of the given pricing type, its norms not yet computed.
  DualNormData *fresh_record(int type, int advanced) { return ::fresh_record(env, lp, type, advanced); }
  // The stored-norm key of the column basic at position p: the column itself,
  // or -1 - r for the row r it stands for.
  int key_of(int p) const {
    const ProblemData *d = lp->data;
    const int h = lp->solinfo->head[p];
    if (h < d->ncols) return h;
    if (h < d->ncols_ext) return -1 - d->matind[d->matbeg[h]];
    return -1 - d->slackrow[h - d->ncols_ext];
  }
  vtest::ReadModel R;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  int m = 0;
};

void expect_norms(const DualNormData *r, const std::vector<double> &want, const char *what) {
  ASSERT_EQ(r->norms_valid, 1) << what;
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(r->norms[i], want[i], 1e-9 * (1 + want[i])) << what << " position " << i;
}

class DualNormsOnOptimum : public ::testing::TestWithParam<std::string> {};

// The exact slack-space types compute ||e_i' B^-1||^2 at every position, the
// single-entry rows of B included; the record's type and update flag follow
// the pricing type, and its row list is lent to the DualState.
TEST_P(DualNormsOnOptimum, ExactNormsAreTheSquaredRowsOfTheInverse) {
  OnOptimum S(GetParam());
  const std::vector<double> want = dense_slack_norms(S.lp);
  int structural = 0;
  for (int p = 0; p < S.m; ++p) structural += S.lp->solinfo->head[p] < S.lp->data->ncols_ext;
  ASSERT_GT(structural, 0) << "an optimal basis that is all slack tests nothing";
  struct Case {
    int type, approximate;
  };
  for (const Case c : {Case{2, 0}, Case{0, 0}, Case{5, 1}}) {
    SCOPED_TRACE(c.type);
    DualNormData *r = S.fresh_record(c.type, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, c.type);
    EXPECT_EQ(r->approximate, c.approximate);
    EXPECT_EQ(S.ds()->row_list, r->row_list);
    EXPECT_EQ(S.ds()->full_pricing, nullptr);
    spx_compute_dual_norms(S.env, S.lp, 0, nullptr);
    expect_norms(r, want, "exact");
  }
}

// The full type: 1 + ||rho_i||^2 + ||alpha_i||^2, alpha_i = rho_i times every
// nonbasic column of the problem, formed densely here.
TEST_P(DualNormsOnOptimum, FullNormsAddThePivotRow) {
  OnOptimum S(GetParam());
  const Dense inv = dense_inverse(S.lp);
  const ProblemData *d = S.lp->data;
  const NonbasicRowCopy *rc = S.lp->row_copy;
  ASSERT_TRUE(rc && rc->valid);
  // The nonbasic columns as the row copy holds them.
  std::vector<char> in_copy(static_cast<size_t>(d->nlogical_end), 0);
  for (int k = 0; k < S.m; ++k)
    for (int64_t p = rc->row_begin[k]; p < rc->row_end[k]; ++p) in_copy[static_cast<size_t>(rc->entry_column[p])] = 1;
  std::vector<double> want(static_cast<size_t>(S.m));
  for (int i = 0; i < S.m; ++i) {
    const auto &rho = inv[static_cast<size_t>(i)];
    double s = 1;
    for (double v : rho) s += v * v;
    for (int j = 0; j < d->nlogical_end; ++j) {
      if (!in_copy[static_cast<size_t>(j)]) continue;
      EXPECT_NE(S.lp->solinfo->cstat[j], 1) << "basic column " << j << " in the row copy";
      const std::vector<double> a = dense_column(d, j);
      double t = 0;
      for (int k = 0; k < S.m; ++k) t += rho[static_cast<size_t>(k)] * a[static_cast<size_t>(k)];
      s += t * t;
    }
    want[static_cast<size_t>(i)] = s;
  }
  DualNormData *r = S.fresh_record(3, 0);
  ASSERT_NE(r, nullptr);
  spx_compute_dual_norms(S.env, S.lp, 0, nullptr);
  expect_norms(r, want, "full");
  // The pivot-row work vector is left clear.
  for (int j = 0; j < S.ds()->pivot_row.dimension; ++j) ASSERT_EQ(S.ds()->pivot_row.values[j], 0.0) << j;
}

// Type 4, and types 0 and 5 on an advanced start, use unit weights; type 2
// computes exact norms even on an advanced start.
TEST_P(DualNormsOnOptimum, UnitNormsWhereThePricingTypeAsksForThem) {
  OnOptimum S(GetParam());
  const std::vector<double> exact = dense_slack_norms(S.lp);
  const std::vector<double> ones(static_cast<size_t>(S.m), 1.0);
  struct Case {
    int type, advanced;
    bool unit;
  };
  for (const Case c : {Case{4, 0, true}, Case{0, 1, true}, Case{5, 1, true}, Case{2, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.advanced));
    DualNormData *r = S.fresh_record(c.type, c.advanced);
    ASSERT_NE(r, nullptr);
    spx_compute_dual_norms(S.env, S.lp, 0, nullptr);
    expect_norms(r, c.unit ? ones : exact, "unit");
  }
}

// Valid norms are left alone.
TEST_P(DualNormsOnOptimum, ValidNormsAreKept) {
  OnOptimum S(GetParam());
  DualNormData *r = S.fresh_record(2, 0);
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < S.m; ++i) r->norms[i] = 40.0 + i;
  r->norms_valid = 1;
  spx_compute_dual_norms(S.env, S.lp, 0, nullptr);
  for (int i = 0; i < S.m; ++i) EXPECT_EQ(r->norms[i], 40.0 + i) << i;
}

// Stored norms for all positions but two (one missing, one unusable): the
// stored values are taken as they are, the two are computed, and the count is
// reported.  VRNkilldnorms then drops both sets, and the next computation
// gives fresh exact norms everywhere.
TEST_P(DualNormsOnOptimum, StartNormsAreTakenWhereUsableAndKillDropsThem) {
  OnOptimum S(GetParam());
  const std::vector<double> exact = dense_slack_norms(S.lp);
  const int skipped = S.m / 2, unusable = S.m - 1;
  std::vector<double> given;
  std::vector<int> keys;
  for (int p = 0; p < S.m; ++p) {
    if (p == skipped) continue;
    keys.push_back(S.key_of(p));
    given.push_back(p == unusable ? 1e-12 : 5.0 + p / 8.0);
  }
  ASSERT_EQ(VRNcopydnorms(S.R.env, S.R.lp, given.data(), keys.data(), static_cast<int>(given.size())), 0);
  ASSERT_NE(S.lp->start, nullptr);
  ASSERT_EQ(S.lp->start->ndnorm, S.m - 1);
  ASSERT_EQ(VRNsetintparam(S.R.env, VRN_PARAM_SIMDISPLAY, 1), 0);
  vtest::Sink sink;
  ASSERT_EQ(msg_add_func_dest(S.env, S.env->channel_ptr[2], &sink, &vtest::Sink::put), 0);
  DualNormData *r = S.fresh_record(2, 1);
  ASSERT_NE(r, nullptr);
  spx_compute_dual_norms(S.env, S.lp, 1, nullptr);
  ASSERT_EQ(r->norms_valid, 1);
  for (int p = 0; p < S.m; ++p) {
    if (p == skipped || p == unusable) EXPECT_NEAR(r->norms[p], exact[static_cast<size_t>(p)], 1e-9 * (1 + exact[static_cast<size_t>(p)])) << p;
    else EXPECT_EQ(r->norms[p], 5.0 + p / 8.0) << p;
  }
  EXPECT_NE(sink.all().find("Computed 2 new norms.\n"), std::string::npos) << sink.all();
  // Without the use-start flag the stored norms are passed over.
  r->norms_valid = 0;
  spx_compute_dual_norms(S.env, S.lp, 0, nullptr);
  expect_norms(r, exact, "use-start off");
  // Taken again, then killed.
  r->norms_valid = 0;
  spx_compute_dual_norms(S.env, S.lp, 1, nullptr);
  ASSERT_EQ(r->norms[0 == skipped ? 1 : 0], 5.0 + (0 == skipped ? 1 : 0) / 8.0);
  ASSERT_EQ(VRNkilldnorms(S.R.lp), 0);
  EXPECT_EQ(r->norms_valid, 0);
  EXPECT_EQ(S.lp->start->ndnorm, 0);
  spx_compute_dual_norms(S.env, S.lp, 1, nullptr);
  expect_norms(r, exact, "after kill");
  msg_del_func_dest(S.env, S.env->channel_ptr[2], &sink, &vtest::Sink::put);
}

// The pivot set-up loads the start's norms into the record when the dual
// pricing in force uses them, so that the store closing a query keeps them;
// norms the record already held are stale once new start norms are copied.
TEST_P(DualNormsOnOptimum, PivotSetupTakesTheStartNorms) {
  OnOptimum S(GetParam(), {{VRN_PARAM_DPRIIND, 2}, {VRN_PARAM_ADVIND, 1}});
  std::vector<double> given;
  std::vector<int> keys;
  for (int p = 0; p < S.m; ++p) {
    keys.push_back(S.key_of(p));
    given.push_back(3.0 + p / 4.0);
  }
  // The record holds valid norms of its own; new start norms make them stale.
  DualNormData *before = S.fresh_record(2, 1);
  ASSERT_NE(before, nullptr);
  spx_compute_dual_norms(S.env, S.lp, 0, nullptr);
  ASSERT_EQ(before->norms_valid, 1);
  ASSERT_EQ(VRNcopydnorms(S.R.env, S.R.lp, given.data(), keys.data(), S.m), 0);
  EXPECT_EQ(before->norms_valid, 0);
  ASSERT_EQ(spx_setup_pivot_basis(S.env, S.lp, 0, 1), 0);
  ASSERT_NE(S.ds(), nullptr);
  const DualNormData *r = S.ds()->dual_norms;
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->norms_valid, 1);
  for (int p = 0; p < S.m; ++p) EXPECT_EQ(r->norms[p], given[static_cast<size_t>(p)]) << p;
}

INSTANTIATE_TEST_SUITE_P(Netlib, DualNormsOnOptimum, ::testing::Values("afiro", "sc50a", "adlittle"));

// Frees the problem's steepest-edge record as the DualState's owner does.
void drop_record(vrnlp *lp, Environment *env) {
  DualState *ds = lp->dual_state;
  if (ds->dual_norms && ds->row_list == ds->dual_norms->row_list) ds->row_list = nullptr, ds->row_list_size = 0;
  mem_free(env->allocator, reinterpret_cast<void **>(&ds->dual_norms));
  // The record a finished run keeps for the next one goes too: the state
  // then has none to lay anew and must make one.
  mem_free(env->allocator, reinterpret_cast<void **>(&ds->kept_norms));
}

// Out of memory while creating the record: 1001, no record, no row list lent
// out, and the row copy built for the pricing freed; a retry then succeeds.
// Missing temporary arrays only slow the computation: the norms are exact.
TEST(DualNorms, OutOfMemoryLeavesNothingHalfMade) {
  OnOptimum S("adlittle");
  const std::vector<double> exact = dense_slack_norms(S.lp);
  drop_record(S.lp, S.env);
  ASSERT_NE(S.lp->row_copy, nullptr);
  S.ds()->pricing_mode = 2;
  vtest::FailingAllocator fa(0);
  Allocator *own = S.env->allocator;
  S.env->allocator = &fa.base;
  EXPECT_EQ(spx_init_dual_norms(S.env, S.lp), 1001);
  S.env->allocator = own;
  EXPECT_EQ(S.ds()->dual_norms, nullptr);
  EXPECT_EQ(S.ds()->full_pricing, nullptr);
  EXPECT_EQ(S.ds()->row_list, nullptr);
  EXPECT_EQ(S.lp->row_copy, nullptr);
  // Computing without a record does nothing.
  spx_compute_dual_norms(S.env, S.lp, 0, nullptr);
  EXPECT_EQ(S.ds()->dual_norms, nullptr);
  ASSERT_EQ(spx_init_dual_norms(S.env, S.lp), 0);
  DualNormData *r = S.ds()->dual_norms;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->norms_valid, 0);
  EXPECT_EQ(r->tau_pending, 1);
  EXPECT_EQ(r->stale, 1);
  EXPECT_EQ(r->norms[0], -1.0);
  for (int i = 0; i < S.m; ++i) ASSERT_EQ(r->tau[i], 0.0) << i;
  S.env->allocator = &fa.base;
  spx_compute_dual_norms(S.env, S.lp, 0, nullptr);
  S.env->allocator = own;
  expect_norms(r, exact, "without temporary arrays");
}

// A stop request during the exact computation sets the stop flag and leaves
// the norms invalid, so that the next start computes them again.
TEST(DualNorms, StopRequestLeavesTheNormsInvalid) {
  OnOptimum S("adlittle");
  DualNormData *r = S.fresh_record(2, 0);
  ASSERT_NE(r, nullptr);
  volatile int terminate = 1;
  ASSERT_EQ(VRNsetterminate(S.R.env, &terminate), 0);
  int stop = 0;
  spx_compute_dual_norms(S.env, S.lp, 0, &stop);
  EXPECT_EQ(stop, 1);
  EXPECT_EQ(r->norms_valid, 0);
  // Without a stop flag address nothing is polled.
  spx_compute_dual_norms(S.env, S.lp, 0, nullptr);
  EXPECT_EQ(r->norms_valid, 1);
  ASSERT_EQ(VRNsetterminate(S.R.env, nullptr), 0);
  r->norms_valid = 0;
  stop = 0;
  spx_compute_dual_norms(S.env, S.lp, 0, &stop);
  EXPECT_EQ(stop, 0);
  expect_norms(r, dense_slack_norms(S.lp), "after the stop");
}

// Creating the steepest-edge record releases the largest-infeasibility one
// together with the row list it lent out.
TEST(DualNorms, CreatingTheRecordReleasesFullPricing) {
  OnOptimum S("afiro");
  drop_record(S.lp, S.env);
  DualState *ds = S.ds();
  auto *f = static_cast<DualFullPricing *>(mem_calloc(S.env->allocator, 1, sizeof(DualFullPricing) + 16 * (S.m + 1)));
  ASSERT_NE(f, nullptr);
  f->row_list = reinterpret_cast<int32_t *>(f + 1);
  ds->full_pricing = f;
  ds->row_list = f->row_list;
  ds->row_list_size = S.m;
  ds->pricing_mode = 2;
  ASSERT_EQ(spx_init_dual_norms(S.env, S.lp), 0);
  EXPECT_EQ(ds->full_pricing, nullptr);
  ASSERT_NE(ds->dual_norms, nullptr);
  EXPECT_EQ(ds->row_list, ds->dual_norms->row_list);
  EXPECT_EQ(ds->row_list_size, S.m);
}

// A crafted basis whose second row holds a single entry 3 (x2) and whose
// first row holds two: maximise x1 + x2 subject to 2 x1 + x2 <= 4 and
// 3 x2 <= 6, unscaled, so that B = [2 1; 0 3] at the optimum x = (1, 2) and
// B^-1 = [1/2 -1/6; 0 1/3]: the norms are 1/4 + 1/36 (x1) and 1/9 (x2), the
// second from the single-entry row without a solve.
TEST(DualNorms, SingleEntryRowsOfACraftedBasis) {
  const vtest::DenseLp t{"crafted", -1, {1, 1}, {0, 0}, {1e20, 1e20}, {{2, 1}, {0, 3}}, "LL", {4, 6}, {}, 1, 3};
  vtest::LoadedLp L(t, true);
  ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_SCAIND, -1), 0);
  ASSERT_EQ(VRNlpopt(L.env, L.lp), 0);
  ASSERT_EQ(VRNgetstat(L.env, L.lp), VRN_STAT_OPTIMAL);
  Environment *env = E(L.env);
  vrnlp *lp = P(L.lp);
  ASSERT_EQ(spx_setup_pivot_basis(env, lp, 0, 1), 0);
  DualState *ds = lp->dual_state;
  ASSERT_NE(ds, nullptr);
  for (int type : {2, 0}) {
    SCOPED_TRACE(type);
    DualNormData *r = fresh_record(env, lp, type, 0);
    ASSERT_NE(r, nullptr);
    spx_compute_dual_norms(env, lp, 0, nullptr);
    ASSERT_EQ(r->norms_valid, 1);
    for (int p = 0; p < 2; ++p) {
      const int h = lp->solinfo->head[p];
      ASSERT_TRUE(h == 0 || h == 1) << "basic column " << h;
      EXPECT_NEAR(r->norms[p], h == 0 ? 0.25 + 1.0 / 36 : 1.0 / 9, 1e-14) << p;
    }
  }
}

// On the slack basis of a problem no norm needs a solve: the slack-space
// types start with unit norms, the full type with 2 plus the squared row of
// the matrix (rho_i is a signed unit vector, alpha_i the matrix row).
TEST(DualNorms, SlackBasisNeedsNoSolve) {
  vtest::ReadModel R("afiro", {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_ADVIND, 1}, {VRN_PARAM_PREIND, 0}});
  ASSERT_NE(R.lp, nullptr);
  // Every column at its lower bound, every row's slack basic.
  std::vector<int> cstat(static_cast<size_t>(VRNgetnumcols(R.env, R.lp)), 0);
  std::vector<int> rstat(static_cast<size_t>(VRNgetnumrows(R.env, R.lp)), 1);
  ASSERT_EQ(VRNcopybase(R.env, R.lp, cstat.data(), rstat.data()), 0);
  Environment *env = E(R.env);
  vrnlp *lp = P(R.lp);
  ASSERT_EQ(spx_setup_pivot_basis(env, lp, 0, 1), 0);
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  for (int p = 0; p < m; ++p) ASSERT_GE(lp->solinfo->head[p], d->ncols_ext) << "not a slack basis at " << p;
  std::vector<double> full(static_cast<size_t>(m), 2.0);
  for (int j = 0; j < d->ncols_ext; ++j)
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) full[static_cast<size_t>(d->matind[q])] += d->matval[q] * d->matval[q];
  DualState *ds = lp->dual_state;
  ASSERT_NE(ds, nullptr);
  for (int type : {0, 2, 5, 3}) {
    SCOPED_TRACE(type);
    DualNormData *r = fresh_record(env, lp, type, 0);
    ASSERT_NE(r, nullptr);
    spx_compute_dual_norms(env, lp, 0, nullptr);
    ASSERT_EQ(r->norms_valid, 1);
    for (int p = 0; p < m; ++p) {
      const double want = type == 3 ? full[static_cast<size_t>(d->slackrow[lp->solinfo->head[p] - d->ncols_ext])] : 1.0;
      EXPECT_NEAR(r->norms[p], want, 1e-12 * want) << p;
    }
  }
}

// ---------------------------------------------------------------------------
// Norm updates after real pivots.

// Column j of the row copy's column set (the nonbasic columns not marked fixed).
std::vector<char> row_copy_columns(const vrnlp *lp) {
  const NonbasicRowCopy *rc = lp->row_copy;
  std::vector<char> in(static_cast<size_t>(lp->data->nlogical_end), 0);
  EXPECT_TRUE(rc && rc->valid);
  if (!rc) return in;
  for (int k = 0; k < lp->data->nrows; ++k)
    for (int64_t p = rc->row_begin[k]; p < rc->row_end[k]; ++p) in[static_cast<size_t>(rc->entry_column[p])] = 1;
  return in;
}

// 1 + ||rho_i||^2 + ||rho_i N||^2 for every position, N the flagged columns.
std::vector<double> dense_full_norms(const vrnlp *lp, const std::vector<char> &in) {
  const Dense inv = dense_inverse(lp);
  const ProblemData *d = lp->data;
  std::vector<std::vector<double>> cols;
  for (int j = 0; j < d->nlogical_end; ++j)
    if (in[static_cast<size_t>(j)]) cols.push_back(dense_column(d, j));
  std::vector<double> w;
  for (const auto &rho : inv) {
    double s = 1;
    for (double v : rho) s += v * v;
    for (const auto &a : cols) {
      double t = 0;
      for (size_t k = 0; k < a.size(); ++k) t += rho[k] * a[k];
      s += t * t;
    }
    w.push_back(s);
  }
  return w;
}

// One pivot on the problem's factored basis: leaving position r, entering
// column q with the largest pivot-row entry, the entering FTRAN and the norm
// update through the dual pricing hooks, then the basis change refactored.
struct Pivoter {
  explicit Pivoter(OnOptimum &s) : S(s) { EXPECT_EQ(util_alloc_work_vector(S.env, &col, S.m), 0); }
  ~Pivoter() { util_free_work_vector(S.env, &col); }
  // The first position from `from` on (cyclically) whose basic column is a
  // structural or slack column with distinct bounds and whose pivot row has an
  // entry of magnitude at least 0.05; rho and the pivot row stay in the
  // DualState.  False when there is none.
  bool choose(int from) {
    vrnlp *lp = S.lp;
    const ProblemData *d = lp->data;
    DualState *ds = S.ds();
    WorkCounter *wc = env_counter(S.env);
    for (int k = 0; k < S.m; ++k) {
      const int p = (from + k) % S.m;
      const int h = lp->solinfo->head[p];
      if (h >= d->nlogical_end || (h < d->ncols_ext && !(d->lb[h] < d->ub[h]))) continue;
      lu_btran_unit_of_variant(lp->factor, &ds->leaving_row, p, wc);
      spx_compute_pivot_row(&ds->pivot_row, &ds->leaving_row, lp->row_copy, lp->solinfo->cstat, nullptr, wc);
      int best = -1;
      double top = 0.05;
      for (int e = 0; e < ds->pivot_row.listed; ++e) {
        const int j = ds->pivot_row.positions[e];
        if (std::fabs(ds->pivot_row.values[j]) > top) top = std::fabs(ds->pivot_row.values[j]), best = j;
      }
      if (best < 0) continue;
      r = p;
      q = best;
      return true;
    }
    return false;
  }
  // The entering FTRAN (with tau when with_rho) and the update.
  void update(bool with_rho) {
    vrnlp *lp = S.lp;
    DualState *ds = S.ds();
    WorkCounter *wc = env_counter(S.env);
    lp->basis_header->leaving = lp->solinfo->head[r];
    lp->basis_header->entering = q;
    spx_dual_entering_ftran(ds, &col, lp, q, with_rho ? &ds->leaving_row : nullptr, &ds->pivot_row, wc);
    spx_dual_update_norms(ds, q, &col, r, &ds->leaving_row, &ds->pivot_row, lp, wc);
  }
  // The basis change: q basic at r, the old basic column at its lower bound;
  // the factor and the row copy still describe the old basis.
  void switch_head() {
    SolutionInfo *si = S.lp->solinfo;
    const int h = si->head[r];
    si->head[r] = q;
    si->cstat[q] = 1;
    si->cstat[h] = 0;
    util_clear_work_vector(&S.ds()->pivot_row, env_counter(S.env));
  }
  // Refactors the new basis and rebuilds the row copy.  The factorization may
  // order the positions anew (moving the record's norms with their columns);
  // the basic columns stay the same.
  void refactor() {
    vrnlp *lp = S.lp;
    SolutionInfo *si = lp->solinfo;
    std::vector<int> before(si->head, si->head + S.m);
    spx_invalidate_row_copy(lp);
    ASSERT_EQ(spx_factor_basis_and_row_copy(S.env, lp), 0);
    std::vector<int> after(si->head, si->head + S.m);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    ASSERT_EQ(before, after) << "the refactorization repaired the basis";
  }
  // The row copy's column set after the pivot: q out, the leaving column in.
  std::vector<char> columns_after(int leaving) const {
    std::vector<char> in = row_copy_columns(S.lp);
    in[static_cast<size_t>(q)] = 0;
    in[static_cast<size_t>(leaving)] = 1;
    return in;
  }
  OnOptimum &S;
  WorkVector col{};
  int r = -1, q = -1;
};

void expect_tau_clear(const DualNormData *r, int m) {
  EXPECT_EQ(r->tau_pending, 1);
  for (int i = 0; i < m; ++i) ASSERT_EQ(r->tau[i], 0.0) << "tau left at position " << i;
}

// The exact updates (slack-space types 2, 4 and 0, full type 3) keep every
// norm equal to the norm of the new basis, whether tau came with the entering
// FTRAN or is solved by the update itself.
TEST_P(DualNormsOnOptimum, ExactUpdatesMatchTheNormsOfTheNewBasis) {
  for (int type : {2, 4, 0, 3}) {
    SCOPED_TRACE("type " + std::to_string(type));
    OnOptimum S(GetParam());
    DualNormData *r = S.fresh_record(type, 0);
    ASSERT_NE(r, nullptr);
    if (type == 4) {
      // Unit start norms: begin from the exact ones so that the updates stay exact.
      const std::vector<double> w = dense_slack_norms(S.lp);
      for (int i = 0; i < S.m; ++i) r->norms[i] = w[static_cast<size_t>(i)];
      r->norms_valid = 1;
    }
    spx_compute_dual_norms(S.env, S.lp, 0, nullptr);
    ASSERT_EQ(r->approximate, 0);
    Pivoter P(S);
    int made = 0;
    for (int k = 0; k < 8; ++k) {
      if (!P.choose(7 * k + 3)) break;
      P.update(k % 2 == 0);
      expect_tau_clear(r, S.m);
      const std::vector<char> in = P.columns_after(S.lp->solinfo->head[P.r]);
      P.switch_head();
      ++made;
      const std::vector<double> want = type == 3 ? dense_full_norms(S.lp, in) : dense_slack_norms(S.lp);
      for (int i = 0; i < S.m; ++i)
        ASSERT_NEAR(r->norms[i], want[static_cast<size_t>(i)], 1e-8 * (1 + want[static_cast<size_t>(i)]))
            << "pivot " << k << " position " << i;
      P.refactor();
      if (HasFatalFailure()) return;
    }
    EXPECT_GE(made, 4);
  }
}

// The approximate update (type 5): the leaving row gets its exact new norm,
// the other touched positions never decrease and reach at least
// ||rho||^2 (a_i / a_r)^2, untouched ones keep theirs, and tau stays clear.
TEST_P(DualNormsOnOptimum, ApproximateUpdateBoundsTheNormsFromBelow) {
  OnOptimum S(GetParam());
  DualNormData *r = S.fresh_record(5, 0);
  ASSERT_NE(r, nullptr);
  spx_compute_dual_norms(S.env, S.lp, 0, nullptr);
  ASSERT_EQ(r->approximate, 1);
  Pivoter P(S);
  for (int k = 0; k < 6; ++k) {
    if (!P.choose(5 * k + 1)) break;
    const std::vector<double> before(r->norms, r->norms + S.m);
    double c = 0;
    for (int e = 0; e < S.ds()->leaving_row.count; ++e) c += S.ds()->leaving_row.values[e] * S.ds()->leaving_row.values[e];
    P.update(true);
    for (int i = 0; i < S.m; ++i) ASSERT_EQ(r->tau[i], 0.0) << i;
    const double *a = P.col.values;
    const double ar = a[P.r];
    for (int i = 0; i < S.m; ++i) {
      if (i == P.r) continue;
      if (a[i] == 0) {
        EXPECT_EQ(r->norms[i], before[static_cast<size_t>(i)]) << "untouched position " << i;
      } else {
        EXPECT_GE(r->norms[i], before[static_cast<size_t>(i)]) << i;
        EXPECT_GE(r->norms[i], c * (a[i] / ar) * (a[i] / ar) * (1 - 1e-12)) << i;
      }
    }
    P.switch_head();
    const std::vector<double> exact = dense_slack_norms(S.lp);
    EXPECT_NEAR(r->norms[P.r], exact[static_cast<size_t>(P.r)], 1e-9 * (1 + exact[static_cast<size_t>(P.r)]));
    P.refactor();
    if (HasFatalFailure()) return;
  }
}

// A stored norm of the leaving row far above its exact value ||rho||^2 means
// the norms drifted: every norm becomes 1.0 (exact update: above 1000 times,
// approximate: above 10 times); just below the factor the update goes on.
TEST(DualNorms, DriftedNormsAreReset) {
  struct Case {
    int type;
    double factor;
    bool reset;
  };
  for (const Case c : {Case{2, 1000.5, true}, Case{2, 999.5, false}, Case{5, 10.05, true}, Case{5, 9.95, false}}) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " factor " + std::to_string(c.factor));
    OnOptimum S("sc50a");
    DualNormData *r = S.fresh_record(c.type, 0);
    ASSERT_NE(r, nullptr);
    spx_compute_dual_norms(S.env, S.lp, 0, nullptr);
    Pivoter P(S);
    ASSERT_TRUE(P.choose(0));
    double rho_sq = 0;
    for (int e = 0; e < S.ds()->leaving_row.count; ++e)
      rho_sq += S.ds()->leaving_row.values[e] * S.ds()->leaving_row.values[e];
    r->norms[P.r] = c.factor * rho_sq;
    P.update(true);
    int ones = 0;
    for (int i = 0; i < S.m; ++i) ones += r->norms[i] == 1.0;
    if (c.reset) EXPECT_EQ(ones, S.m);
    else EXPECT_LT(ones, S.m);
    for (int i = 0; i < S.m; ++i) ASSERT_EQ(r->tau[i], 0.0) << i;
  }
}

// Type 0 on a problem of at least 5000 rows samples the work of the paired
// solve every 23rd iteration (every 101st while it updates approximately);
// the norms after a pivot on the slack basis are those of the new basis,
// 1 + (a_i / a_r)^2 where the entering column has an entry and 1 / a_r^2 at r
// (approximately: max(1, (a_i / a_r)^2) and 1 / a_r^2).
TEST(DualNorms, LargeProblemsSampleThePairedSolve) {
  vtest::SparseOnSlackBasis S(5000, 2000);
  ASSERT_NE(S.lp, nullptr);
  vrnlp *lp = S.lp;
  Environment *e = S.T.env;
  DualState *ds = S.ds;
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  WorkVector col{};
  ASSERT_EQ(util_alloc_work_vector(e, &col, m), 0);
  WorkCounter *wc = env_counter(e);
  struct Case {
    int approximate;
    int64_t iteration;
    bool sampled;
  };
  for (const Case c : {Case{0, 0, true}, Case{0, 46, true}, Case{0, 47, false}, Case{1, 101, true}, Case{1, 23, false}}) {
    SCOPED_TRACE(std::to_string(c.approximate) + "/" + std::to_string(c.iteration));
    DualNormData *r = fresh_record(e, lp, 0, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->type, 0);
    spx_compute_dual_norms(e, lp, 0, nullptr);
    for (int i = 0; i < m; ++i) ASSERT_EQ(r->norms[i], 1.0) << "slack basis " << i;
    r->approximate = c.approximate;
    std::memset(r->tau, 0, sizeof(double) * static_cast<size_t>(m));
    r->tau_pending = 1;
    const int64_t samples = r->paired_samples;
    lp->solinfo->itcnt = c.iteration;
    // Structural column 7 enters at the position of the slack of its first row.
    const int q = 7;
    const int k = d->matind[d->matbeg[q]];
    int rpos = -1;
    for (int p = 0; p < m; ++p)
      if (lp->solinfo->head[p] >= d->ncols_ext && d->slackrow[lp->solinfo->head[p] - d->ncols_ext] == k) rpos = p;
    ASSERT_GE(rpos, 0);
    lu_btran_unit_of_variant(lp->factor, &ds->leaving_row, rpos, wc);
    spx_compute_pivot_row(&ds->pivot_row, &ds->leaving_row, lp->row_copy, lp->solinfo->cstat, nullptr, wc);
    lp->basis_header->leaving = lp->solinfo->head[rpos];
    spx_dual_entering_ftran(ds, &col, lp, q, &ds->leaving_row, &ds->pivot_row, wc);
    EXPECT_EQ(r->paired_samples, samples + (c.sampled ? 1 : 0));
    spx_dual_update_norms(ds, q, &col, rpos, &ds->leaving_row, &ds->pivot_row, lp, wc);
    util_clear_work_vector(&ds->pivot_row, wc);
    const double ar = col.values[rpos];
    ASSERT_NE(ar, 0.0);
    for (int i = 0; i < m; ++i) {
      const double a = col.values[i];
      const double o = (a / ar) * (a / ar);
      const double want = i == rpos ? 1 / (ar * ar) : c.approximate ? std::max(1.0, o) : 1 + o;
      ASSERT_NEAR(r->norms[i], want, 1e-12 * want) << "position " << i;
    }
    if (!c.approximate) {
      for (int i = 0; i < m; ++i) ASSERT_EQ(r->tau[i], 0.0) << i;
    }
  }
  util_free_work_vector(e, &col);
}

}  // namespace
