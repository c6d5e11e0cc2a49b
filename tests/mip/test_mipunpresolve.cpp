// The MIP postsolve step on a presolved knapsack: the presolved incumbent
// comes back feasible in the original problem, and an allocation that fails
// anywhere in the step gives 1001; when it is one of the step's own vectors
// the 1110 text is printed and the original problem is left without an
// incumbent.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/mipincumbent.h"
#include "mip/mipobject.h"
#include "mip/mippresolve.h"
#include "presolve/presolve.h"
#include "problem/lprecord.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct AllocatorSwap {
  Environment *env;
  Allocator *saved;
  vtest::FailingAllocator fa;
  AllocatorSwap(Environment *e, int budget) : env(e), saved(e->allocator), fa(budget) {
    fa.fail_once = true;
    env->allocator = &fa.base;
  }
  ~AllocatorSwap() { env->allocator = saved; }
};

bool has_incumbent(vrnlp *lp) {
  return lp->mip && lp->mip->mip_object && mip_incumbent_exists(lp->mip->mip_object->incumbent, nullptr);
}

// max 5a + 4b + 3c + 2d  s.t.  2a + 3b + c + 4d <= 5,  a + b + c + d <= 3,
// a..d binary, d fixed at 0 by its bounds (so that presolve has work).
struct Knapsack : vtest::DenseModel {
  Knapsack()
      : DenseModel(-1, {5, 4, 3, 2}, {0, 0, 0, 0}, {1, 1, 1, 0}, {{2, 3, 1, 4}, {1, 1, 1, 1}}, "LL", {5, 3}, {},
                   {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_MIPDISPLAY, 0}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, "BBBB"), 0);
  }
  ~Knapsack() {
    if (lp) pre_discard_presolve(env, lp);
  }
  // Presolves the problem and solves the presolved one: true when a
  // presolved problem with an incumbent is there.
  bool presolve_and_solve() {
    if (pre_mip_presolve(env, lp, 0, nullptr) != 0 || !lp->presolve) return false;
    vrnlp *red = lp->presolve->reduced;
    if (!red) return false;
    EXPECT_EQ(VRNmipopt(env, red), 0);
    return has_incumbent(red);
  }
};

}  // namespace

TEST(MipUnpresolve, TheIncumbentComesBackFeasible) {
  Knapsack k;
  ASSERT_TRUE(k.presolve_and_solve());
  ASSERT_EQ(post_unpresolve_mip(k.env, k.lp), 0);
  ASSERT_TRUE(has_incumbent(k.lp));
  IncumbentRecord *r = nullptr;
  ASSERT_TRUE(mip_incumbent_exists(k.lp->mip->mip_object->incumbent, &r));
  const double *x = r->x;
  // The check of the original model: bounds, integrality, rows.
  const double ub[] = {1, 1, 1, 0};
  for (int j = 0; j < 4; ++j) {
    EXPECT_GE(x[j], -1e-9);
    EXPECT_LE(x[j], ub[j] + 1e-9);
    EXPECT_NEAR(x[j], std::round(x[j]), 1e-5);
  }
  EXPECT_LE(2 * x[0] + 3 * x[1] + x[2] + 4 * x[3], 5 + 1e-6);
  EXPECT_LE(x[0] + x[1] + x[2] + x[3], 3 + 1e-6);
  // The optimum by enumeration of a, b, c (d is fixed at 0).
  double best = -1;
  for (int m = 0; m < 8; ++m) {
    const int a = m & 1, b = (m >> 1) & 1, c = (m >> 2) & 1;
    if (2 * a + 3 * b + c <= 5 && a + b + c <= 3) best = std::max(best, 5.0 * a + 4.0 * b + 3.0 * c);
  }
  EXPECT_NEAR(5 * x[0] + 4 * x[1] + 3 * x[2] + 2 * x[3], best, 1e-6);
}

TEST(MipUnpresolve, AFailedAllocationLeavesTheProblemWithoutAnIncumbent) {
  // Each budget lets that many allocations of the step succeed and fails the
  // next one; a large budget lets the step through.
  bool saw_text = false, saw_success = false;
  for (int budget = 0; budget < 60 && !saw_success; ++budget) {
    SCOPED_TRACE(budget);
    Knapsack k;
    ASSERT_TRUE(k.presolve_and_solve());
    vtest::TextCapture errors;
    VRNaddfuncdest(k.env, k.env->channel_ptr[0], &errors, &vtest::TextCapture::put);
    int st = 0;
    {
      AllocatorSwap swap(k.env, budget);
      st = post_unpresolve_mip(k.env, k.lp);
    }
    VRNdelfuncdest(k.env, k.env->channel_ptr[0], &errors, &vtest::TextCapture::put);
    if (st == 0) {
      saw_success = true;
      EXPECT_TRUE(has_incumbent(k.lp));
      continue;
    }
    EXPECT_EQ(st, VRNERR_NO_MEMORY);
    // A vector of the step itself: the text, and nothing offered.
    if (errors.text.find("Not enough memory to recover solution for original MIP") != std::string::npos) {
      saw_text = true;
      EXPECT_FALSE(has_incumbent(k.lp));
    }
  }
  EXPECT_TRUE(saw_text);
  EXPECT_TRUE(saw_success);
}

// A knapsack with rows of mixed signs: no column dominates another, so the
// first presolve only removes the fixed last column and keeps a problem with
// rows that a second one can reduce.
struct MixedKnapsack : vtest::DenseModel {
  static constexpr int kCols = 6;
  static constexpr double kA[3][kCols] = {{2, 3, 1, 4, 5, 3}, {1, -1, 1, -1, 1, 1}, {-1, 1, 1, 1, -1, 1}};
  static constexpr double kRhs[3] = {9, 2, 2};
  static constexpr double kUb[kCols] = {1, 1, 1, 1, 1, 0};
  MixedKnapsack()
      : DenseModel(-1, {5, 4, 3, 2, 6, 7}, std::vector<double>(kCols, 0.0), {kUb, kUb + kCols},
                   {{kA[0], kA[0] + kCols}, {kA[1], kA[1] + kCols}, {kA[2], kA[2] + kCols}}, "LLL",
                   {kRhs[0], kRhs[1], kRhs[2]}, {}, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_MIPDISPLAY, 0}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, "BBBBBB"), 0);
  }
  ~MixedKnapsack() {
    if (lp) pre_discard_presolve(env, lp);
  }
};

TEST(MipRepresolve, TwoComposedPresolvesLeadStraightToTheNewestProblem) {
  // The presolved problem learns that a column it kept is 0 (as root work
  // would), is presolved again, and the two records compose.
  constexpr int n = MixedKnapsack::kCols;
  MixedKnapsack k;
  ASSERT_EQ(pre_mip_presolve(k.env, k.lp, 0, nullptr), 0);
  ASSERT_NE(k.lp->presolve, nullptr);
  vrnlp *P = k.lp->presolve->reduced;
  ASSERT_NE(P, nullptr);
  ASSERT_GE(P->data->ncols, 2) << "the first presolve must leave a problem to presolve again";
  int j0 = -1;
  for (int j = 0; j < n && j0 < 0; ++j)
    if (k.lp->presolve->maps.col_map[j] >= 0) j0 = j;
  ASSERT_GE(j0, 0);
  const int p0 = k.lp->presolve->maps.col_map[j0];
  const char both = 'B';
  const double zero = 0.0;
  ASSERT_EQ(VRNchgbds(k.env, P, 1, &p0, &both, &zero), 0);
  // The presolved problem keeps no protected columns of its own here.
  ASSERT_EQ(VRNcopyprotected(k.env, reinterpret_cast<VRNLPptr>(P), 0, nullptr), 0);
  ASSERT_EQ(pre_represolve_mip(k.env, k.lp, nullptr, nullptr), 0);
  PresolveRecord *rec = k.lp->presolve;
  ASSERT_NE(rec, nullptr);
  vrnlp *V = nullptr;
  ASSERT_EQ(pre_get_presolved_problem(k.env, k.lp, &V), 0);
  ASSERT_NE(V, nullptr) << "the second presolve must leave a problem";
  ASSERT_NE(V, P) << "the second presolve must keep a record";
  ASSERT_EQ(rec->merged, 1);
  EXPECT_LT(rec->maps.col_map[j0], 0);  // the second presolve removed it
  for (int j = 0; j < n; ++j) EXPECT_LT(rec->maps.col_map[j], V->data->ncols);
  // The newest problem's incumbent comes back feasible in the original, with
  // the learnt value; crushed again and uncrushed it stays itself.
  ASSERT_EQ(VRNmipopt(k.env, V), 0);
  ASSERT_TRUE(has_incumbent(V));
  ASSERT_EQ(post_unpresolve_mip(k.env, k.lp), 0);
  IncumbentRecord *r = nullptr;
  ASSERT_TRUE(mip_incumbent_exists(k.lp->mip->mip_object->incumbent, &r));
  const std::vector<double> x(r->x, r->x + n);
  for (int j = 0; j < n; ++j) {
    EXPECT_GE(x[j], -1e-9);
    EXPECT_LE(x[j], MixedKnapsack::kUb[j] + 1e-9);
    EXPECT_NEAR(x[j], std::round(x[j]), 1e-5);
  }
  EXPECT_NEAR(x[j0], 0.0, 1e-9);
  for (int i = 0; i < 3; ++i) {
    double act = 0;
    for (int j = 0; j < n; ++j) act += MixedKnapsack::kA[i][j] * x[j];
    EXPECT_LE(act, MixedKnapsack::kRhs[i] + 1e-6) << "row " << i;
  }
  // Its value is the best over the points with the learnt value, found by
  // enumeration.
  const double c[n] = {5, 4, 3, 2, 6, 7};
  double best = -1;
  for (int mask = 0; mask < (1 << n); ++mask) {
    bool ok = !(mask >> j0 & 1);
    for (int j = 0; j < n && ok; ++j) ok = !(mask >> j & 1) || MixedKnapsack::kUb[j] > 0;
    for (int i = 0; i < 3 && ok; ++i) {
      double act = 0;
      for (int j = 0; j < n; ++j) act += MixedKnapsack::kA[i][j] * (mask >> j & 1);
      ok = act <= MixedKnapsack::kRhs[i];
    }
    double z = 0;
    for (int j = 0; j < n; ++j) z += c[j] * (mask >> j & 1);
    if (ok) best = std::max(best, z);
  }
  double z = 0;
  for (int j = 0; j < n; ++j) z += c[j] * x[j];
  EXPECT_NEAR(z, best, 1e-6);
  std::vector<double> pre(static_cast<size_t>(std::max(V->data->ncols, 1)));
  ASSERT_EQ(post_crush_x(k.env, k.lp, x.data(), pre.data()), 0);
  double back[n] = {-1, -1, -1, -1, -1, -1};
  ASSERT_EQ(post_uncrush_x(k.env, k.lp, back, pre.data(), n), 0);
  for (int j = 0; j < n; ++j) EXPECT_NEAR(back[j], x[j], 1e-9) << j;
}
