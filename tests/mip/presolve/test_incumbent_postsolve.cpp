// The MIP postsolve step on a presolved knapsack: the presolved incumbent
// comes back feasible in the original problem, and an allocation that fails
// anywhere in the step gives 1001; when it is one of the step's own vectors
// the 1110 text is printed and the original problem is left without an
// incumbent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/records/best_bound.h"
#include "mip/structure/cliques.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/solution_check.h"
#include "mip/records/solution_pool.h"
#include "mip/presolve/road.h"
#include "mip/root/represolve.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "test_support.h"
#include "virnolib.h"
#include "mip/node/offer.h"
#include "mip/node/presolved_values.h"
#include "mip/subsolve/subsolve.h"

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

// Whatever allocation of the step fails, the offer of the mapped incumbent
// included (its solution pool copy is made after the holder could take the
// point), a step that answers 1001 leaves the original problem as it was:
// without an incumbent.
TEST(MipUnpresolve, AFailedStepNeverLeavesAnIncumbent) {
  int failures = 0;
  bool saw_success = false;
  for (int budget = 0; budget < 80 && !saw_success; ++budget) {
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
    ++failures;
    EXPECT_EQ(st, VRNERR_NO_MEMORY);
    EXPECT_FALSE(has_incumbent(k.lp));
  }
  EXPECT_GT(failures, 0);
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
  // The best objective over the 0/1 points within the bounds that satisfy
  // the rows (by enumeration), with column `fixed` at `value` when fixed >= 0.
  static double best_value(int fixed = -1, int value = 0) {
    const double c[kCols] = {5, 4, 3, 2, 6, 7};
    double best = -1;
    for (int mask = 0; mask < (1 << kCols); ++mask) {
      bool ok = fixed < 0 || (mask >> fixed & 1) == value;
      for (int j = 0; j < kCols && ok; ++j) ok = !(mask >> j & 1) || kUb[j] > 0;
      for (int i = 0; i < 3 && ok; ++i) {
        double act = 0;
        for (int j = 0; j < kCols; ++j) act += kA[i][j] * (mask >> j & 1);
        ok = act <= kRhs[i];
      }
      double z = 0;
      for (int j = 0; j < kCols; ++j) z += c[j] * (mask >> j & 1);
      if (ok) best = std::max(best, z);
    }
    return best;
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
  const double best = MixedKnapsack::best_value(j0, 0);
  double z = 0;
  for (int j = 0; j < n; ++j) z += c[j] * x[j];
  EXPECT_NEAR(z, best, 1e-6);
  std::vector<double> pre(static_cast<size_t>(std::max(V->data->ncols, 1)));
  ASSERT_EQ(post_crush_x(k.env, k.lp, x.data(), pre.data()), 0);
  double back[n] = {-1, -1, -1, -1, -1, -1};
  ASSERT_EQ(post_uncrush_x(k.env, k.lp, back, pre.data(), n), 0);
  for (int j = 0; j < n; ++j) EXPECT_NEAR(back[j], x[j], 1e-9) << j;
}

// A restart of the search on the presolved problem P: P's incumbent comes
// back to the problem as loaded, P is presolved again and composed, the
// incumbent crushed into the newest problem V is its start there, and the
// cliques of P's MIP object reach V through the second record.
// The state before a restart: presolved, root work on P learnt that its
// first column is 1, and P searched.  *j0 the loaded column of that one.
void presolve_learn_and_search(MixedKnapsack &k, int *j0) {
  constexpr int n = MixedKnapsack::kCols;
  ASSERT_EQ(pre_mip_presolve(k.env, k.lp, 0, nullptr), 0);
  vrnlp *P = k.lp->presolve->reduced;
  ASSERT_NE(P, nullptr);
  *j0 = -1;
  for (int j = 0; j < n && *j0 < 0; ++j)
    if (k.lp->presolve->maps.col_map[j] >= 0) *j0 = j;
  ASSERT_GE(*j0, 0);
  const int p0 = k.lp->presolve->maps.col_map[*j0];
  const char both = 'B';
  const double one = 1.0;
  ASSERT_EQ(VRNchgbds(k.env, P, 1, &p0, &both, &one), 0);
  ASSERT_EQ(VRNcopyprotected(k.env, reinterpret_cast<VRNLPptr>(P), 0, nullptr), 0);
  ASSERT_EQ(VRNmipopt(k.env, P), 0);
  ASSERT_TRUE(has_incumbent(P));
}

TEST(MipRepresolve, RestartCarriesTheIncumbentAndTheCliquesIntoTheNewestProblem) {
  constexpr int n = MixedKnapsack::kCols;
  // The columns of P that the second presolve keeps (the runs are alike).
  std::vector<int> others;
  {
    MixedKnapsack k;
    int j0 = -1;
    presolve_learn_and_search(k, &j0);
    vrnlp *P = k.lp->presolve->reduced;
    const int p0 = k.lp->presolve->maps.col_map[j0];
    ASSERT_EQ(pre_represolve_mip(k.env, k.lp, nullptr, nullptr), 0);
    ASSERT_NE(P->presolve, nullptr);
    for (int q = 0; q < P->data->ncols; ++q)
      if (q != p0 && P->presolve->maps.col_map[q] >= 0) others.push_back(q);
  }
  ASSERT_GE(others.size(), 2u) << "the second presolve must keep two columns";
  MixedKnapsack k;
  int j0 = -1;
  presolve_learn_and_search(k, &j0);
  vrnlp *P = k.lp->presolve->reduced;
  const int p0 = k.lp->presolve->maps.col_map[j0];
  // Two other columns of P in a detected clique, once with the complement of
  // the column known to be 1 (that literal is 0: it leaves the clique) and
  // once with the column itself (a literal at 1: the clique is dropped).
  MipObject *pm = P->mip->mip_object;
  ASSERT_NE(pm, nullptr);
  if (!pm->cliques) {
    ASSERT_EQ(mip_clique_table_create(k.env, &pm->cliques, P->data->ncols, 1, nullptr), 0);
  }
  const int32_t with_zero[3] = {clique_literal(p0, CLIQUE_NEGATIVE), clique_literal(others[0], CLIQUE_POSITIVE),
                                clique_literal(others[1], CLIQUE_NEGATIVE)};
  const int32_t with_one[3] = {clique_literal(p0, CLIQUE_POSITIVE), clique_literal(others[0], CLIQUE_POSITIVE),
                               clique_literal(others[1], CLIQUE_POSITIVE)};
  ASSERT_EQ(mip_clique_table_add(k.env, pm->cliques, 3, with_zero, CLIQUE_KIND_CONFLICT, nullptr, nullptr), 0);
  ASSERT_EQ(mip_clique_table_add(k.env, pm->cliques, 3, with_one, CLIQUE_KIND_EXTENDED, nullptr, nullptr), 0);

  int changed = 0;
  ASSERT_EQ(mip_represolve_on_restart(k.env, k.lp, &changed), 0);
  ASSERT_EQ(changed, 1);
  vrnlp *V = nullptr;
  ASSERT_EQ(pre_get_presolved_problem(k.env, k.lp, &V), 0);
  ASSERT_NE(V, nullptr);
  ASSERT_NE(V, P);
  EXPECT_EQ(k.lp->presolve->merged, 1);
  // The problem as loaded holds P's incumbent, feasible there, at the best
  // value over the points with the learnt value.
  ASSERT_TRUE(has_incumbent(k.lp));
  IncumbentRecord *r = nullptr;
  ASSERT_TRUE(mip_incumbent_exists(k.lp->mip->mip_object->incumbent, &r));
  const std::vector<double> x(r->x, r->x + n);
  const double c[n] = {5, 4, 3, 2, 6, 7};
  const double best = MixedKnapsack::best_value(j0, 1);
  double z = 0;
  for (int j = 0; j < n; ++j) {
    EXPECT_NEAR(x[j], std::round(x[j]), 1e-5);
    EXPECT_GE(x[j], -1e-9);
    EXPECT_LE(x[j], MixedKnapsack::kUb[j] + 1e-9);
    z += c[j] * x[j];
  }
  for (int i = 0; i < 3; ++i) {
    double act = 0;
    for (int j = 0; j < n; ++j) act += MixedKnapsack::kA[i][j] * x[j];
    EXPECT_LE(act, MixedKnapsack::kRhs[i] + 1e-6) << "row " << i;
  }
  EXPECT_NEAR(z, best, 1e-6);
  // V starts from it.
  ASSERT_TRUE(has_incumbent(V));
  // The clique with the column known to be 0 reaches V without it; the one
  // holding its complement is gone.
  const PresolveRecord *inner = P->presolve;
  ASSERT_NE(inner, nullptr);
  const int a = inner->maps.col_map[others[0]], b = inner->maps.col_map[others[1]];
  const CliqueTable *vt = V->mip && V->mip->mip_object ? V->mip->mip_object->cliques : nullptr;
  ASSERT_TRUE(a >= 0 && b >= 0);
  {
    ASSERT_NE(vt, nullptr);
    int found = 0, with_both_positive = 0;
    for (int q = 0; q < vt->count; ++q) {
      if (vt->sizes[q] != 2) continue;
      const int32_t *m = vt->member_arrays[q];
      const bool pa = (m[0] == clique_literal(a, CLIQUE_POSITIVE) && m[1] == clique_literal(b, CLIQUE_NEGATIVE)) ||
                      (m[1] == clique_literal(a, CLIQUE_POSITIVE) && m[0] == clique_literal(b, CLIQUE_NEGATIVE));
      const bool pb = (m[0] == clique_literal(a, CLIQUE_POSITIVE) && m[1] == clique_literal(b, CLIQUE_POSITIVE)) ||
                      (m[1] == clique_literal(a, CLIQUE_POSITIVE) && m[0] == clique_literal(b, CLIQUE_POSITIVE));
      found += pa;
      with_both_positive += pb;
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(with_both_positive, 0);
  }
  // The search on V (without the test's cliques, which hold for no model)
  // ends at the same value, and the postsolve gives it back.
  ASSERT_EQ(mip_clique_table_clear(k.env, &V->mip->mip_object->cliques), 0);
  ASSERT_EQ(VRNmipopt(k.env, V), 0);
  ASSERT_EQ(post_unpresolve_mip(k.env, k.lp), 0);
  ASSERT_TRUE(mip_incumbent_exists(k.lp->mip->mip_object->incumbent, &r));
  double z2 = 0;
  for (int j = 0; j < n; ++j) z2 += c[j] * r->x[j];
  EXPECT_NEAR(z2, best, 1e-6);
}

// A pass is worth another when it left fewer than (1 - f) of the columns.
TEST(MipRepresolve, PassFractionAndClassification) {
  struct Case {
    int a, b;
    double f;
    int want;
  };
  const Case cases[] = {{100, 89, 0.1, 1}, {100, 90, 0.1, 0}, {100, 100, 0.0, 0}, {100, 99, 0.0, 1}, {0, 0, 0.5, 0}};
  for (const Case &c : cases) EXPECT_EQ(pre_reduced_by_fraction(c.a, c.b, c.f), c.want) << c.a << " " << c.b;
  // A status passes through; a small knapsack is an ordinary problem.
  MixedKnapsack k;
  EXPECT_EQ(mip_classify_presolved(k.lp, 1117, nullptr), 1117);
  EXPECT_EQ(mip_classify_presolved(k.lp, 0, nullptr), 0);
  // The passes leave a composed record whose newest problem keeps the
  // optimum (the first pass presolves the problem as loaded).
  ASSERT_EQ(mip_root_presolve_passes(k.env, k.lp, 1, 0, nullptr, nullptr, 0.0, 0.1), 0);
  ASSERT_NE(k.lp->presolve, nullptr);
  constexpr int n = MixedKnapsack::kCols;
  const double c[n] = {5, 4, 3, 2, 6, 7};
  const double best = MixedKnapsack::best_value();
  vrnlp *V = k.lp->presolve->reduced;
  if (V) {
    ASSERT_EQ(VRNmipopt(k.env, V), 0);
  }
  ASSERT_EQ(post_unpresolve_mip(k.env, k.lp), 0);
  IncumbentRecord *r = nullptr;
  ASSERT_TRUE(mip_incumbent_exists(k.lp->mip->mip_object->incumbent, &r));
  double z = 0;
  for (int j = 0; j < n; ++j) z += c[j] * r->x[j];
  EXPECT_NEAR(z, best, 1e-6);
}

namespace {

// Presolves lp and gives the presolved problem in *red; presolve must keep
// the first `keep` columns.
void presolve_keeping(Environment *env, vrnlp *lp, int keep, vrnlp **red) {
  ASSERT_EQ(pre_mip_presolve(env, lp, 0, nullptr), 0);
  ASSERT_NE(lp->presolve, nullptr);
  *red = lp->presolve->reduced;
  ASSERT_NE(*red, nullptr);
  const int *map = lp->presolve->maps.col_map;
  for (int j = 0; j < keep; ++j) ASSERT_GE(map[j], 0) << "presolve must keep column " << j;
}

// Puts x (the presolved problem's columns) into the presolved problem's
// holder as its incumbent, as a search on it would.
void inject_presolved_incumbent(Environment *env, vrnlp *red, const std::vector<double> &x) {
  if (!red->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(env, red), 0);
  }
  if (!red->mip->mip_object) {
    ASSERT_EQ(mip_prepare_mip_object(env, red, 0, 0, nullptr), 0);
  }
  MipObject *pm = red->mip->mip_object;
  double z = 0;
  for (int q = 0; q < red->data->ncols; ++q) z += red->data->objsen * red->data->obj[q] * x[q];
  int accepted = 0;
  ASSERT_EQ(mip_offer_incumbent(pm->incumbent, env, red, red, pm->working_pool, 0, z, 0, 0, 0, -1, 0, x.data(), 0, 0,
                                nullptr, 0, nullptr, nullptr, 0, 0, &accepted),
            0);
  ASSERT_EQ(accepted, 1);
  ASSERT_TRUE(has_incumbent(red));
}

}  // namespace

// A presolved incumbent that does not hold on the problem as loaded (a row
// exceeded, a bound exceeded, a fractional binary) is not carried back: the
// problem keeps no incumbent, or the one it had.  A point that holds is
// carried back with its value.
TEST(MipUnpresolve, APointThatFailsOnTheOriginalIsNotOffered) {
  constexpr int n = MixedKnapsack::kCols;
  struct Case {
    const char *what;
    std::vector<double> v;  // the values of the first five columns (the last is fixed at 0)
    bool prior;             // the original holds a feasible incumbent (column 0 at 1) first
  };
  const Case cases[] = {
      {"row exceeded", {1, 1, 1, 1, 1}, false},   {"bound exceeded", {2, 0, 0, 0, 0}, false},
      {"fractional", {0.5, 0, 0, 0, 0}, false},   {"row exceeded, prior kept", {1, 1, 1, 1, 1}, true},
      {"holds", {1, 1, 0, 0, 0}, false},          {"holds, better than the prior", {1, 1, 0, 0, 0}, true},
  };
  const double c[n] = {5, 4, 3, 2, 6, 7};
  for (const Case &t : cases) {
    SCOPED_TRACE(t.what);
    std::vector<double> full(t.v);
    full.push_back(0);
    // Whether the point holds on the original, by the test's own check.
    bool holds = true;
    for (int j = 0; j < n; ++j)
      holds = holds && full[j] == std::round(full[j]) && full[j] >= 0 && full[j] <= MixedKnapsack::kUb[j];
    for (int i = 0; i < 3; ++i) {
      double act = 0;
      for (int j = 0; j < n; ++j) act += MixedKnapsack::kA[i][j] * full[j];
      holds = holds && act <= MixedKnapsack::kRhs[i];
    }
    MixedKnapsack k;
    vrnlp *red = nullptr;
    ASSERT_NO_FATAL_FAILURE(presolve_keeping(k.env, k.lp, n - 1, &red));
    const int *map = k.lp->presolve->maps.col_map;
    const std::vector<double> prior = {1, 0, 0, 0, 0, 0};
    if (t.prior) {
      ASSERT_EQ(mip_reset_problem_mip_data(k.env, k.lp), 0);
      ASSERT_EQ(mip_prepare_mip_object(k.env, k.lp, 0, 0, nullptr), 0);
      MipObject *om = k.lp->mip->mip_object;
      int accepted = 0;
      ASSERT_EQ(mip_offer_incumbent(om->incumbent, k.env, k.lp, k.lp, om->working_pool, 0, -5.0, 0, 0, 0, -1, 0,
                                    prior.data(), 0, 0, nullptr, 0, nullptr, nullptr, 0, 0, &accepted),
                0);
      ASSERT_EQ(accepted, 1);
    }
    std::vector<double> px(static_cast<size_t>(red->data->ncols), 0.0);
    for (int j = 0; j + 1 < n; ++j) px[map[j]] = full[j];
    inject_presolved_incumbent(k.env, red, px);
    ASSERT_EQ(post_unpresolve_mip(k.env, k.lp), 0);
    IncumbentRecord *r = nullptr;
    const bool have = k.lp->mip && k.lp->mip->mip_object && mip_incumbent_exists(k.lp->mip->mip_object->incumbent, &r);
    if (!holds && !t.prior) {
      EXPECT_FALSE(have);
      continue;
    }
    ASSERT_TRUE(have);
    const std::vector<double> &want = holds ? full : prior;
    double z = 0;
    for (int j = 0; j < n; ++j) {
      EXPECT_NEAR(r->x[j], want[j], 1e-9) << j;
      z += c[j] * r->x[j];
    }
    double zw = 0;
    for (int j = 0; j < n; ++j) zw += c[j] * want[j];
    EXPECT_NEAR(z, zw, 1e-9);
  }
}

namespace {

// min 2x + y  s.t.  1000x >= 1000,  x + y >= 4,  x, y integer in [0, 10]:
// the optimum is 5 at (1, 3).  Presolve turns the first row into the bound
// x >= 1, so the presolved problem accepts x = 1 - 1e-6 (within its bound
// tolerance and the integrality tolerance) where the original row, with its
// coefficient 1000, is short by 1e-3 (with y = 3 + 1e-6 the presolved row
// x + y >= 4 holds too).
// A minimisation over two integer columns in [0, 10], its presolve discarded
// with it.
struct TwoIntegerColumns : vtest::DenseModel {
  TwoIntegerColumns(std::vector<double> obj, std::vector<std::vector<double>> rows, const char *sense,
                    std::vector<double> rhs)
      : DenseModel(1, obj, {0, 0}, {10, 10}, rows, sense, rhs, {},
                   {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_MIPDISPLAY, 0}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, "II"), 0);
  }
  ~TwoIntegerColumns() {
    if (lp) pre_discard_presolve(env, lp);
  }
};

struct ScaledRow : TwoIntegerColumns {
  ScaledRow() : TwoIntegerColumns({2, 1}, {{1000, 0}, {1, 1}}, "GG", {1000, 4}) {}
};

// A point of a two-column model and whether the test expects it back.
struct NoisyPoint {
  const char *what;
  double x, y;  // the presolved point, in original column order
  bool expected;
};

// Presolves k (keeping x and y) and lays (x, y) into the presolved columns.
void presolved_point(TwoIntegerColumns &k, const NoisyPoint &t, vrnlp **red, std::vector<double> *px) {
  ASSERT_NO_FATAL_FAILURE(presolve_keeping(k.env, k.lp, 2, red));
  const int *map = k.lp->presolve->maps.col_map;
  px->assign(static_cast<size_t>((*red)->data->ncols), 0.0);
  (*px)[map[0]] = t.x;
  (*px)[map[1]] = t.y;
}

// Maps the presolved incumbent of red back to lp, by the carry back of a
// repeated presolve (carried) or by the postsolve at the end of the run,
// after the search on red left bound as its bound (a search that proved its
// noisy point optimal leaves that point's objective); expected: whether the
// carry back should improve lp's holder.  *have: lp holds an incumbent, *r
// its record.
void map_back(Environment *env, vrnlp *lp, vrnlp *red, double bound, bool carried, bool expected, IncumbentRecord **r,
              bool *have) {
  MipObject *pm = red->mip->mip_object;
  pm->summary.final_bound = bound;
  ASSERT_NE(pm->best_bound, nullptr);
  mip_set_best_bound(pm->best_bound, bound);
  int improved = -1;
  if (carried) {
    ASSERT_EQ(post_carry_incumbents_back(env, lp, red, 0, 0, 0, 0, &improved), 0);
    EXPECT_EQ(improved, expected ? 1 : 0);
  } else {
    ASSERT_EQ(post_unpresolve_mip(env, lp), 0);
  }
  *have = lp->mip && lp->mip->mip_object && mip_incumbent_exists(lp->mip->mip_object->incumbent, r);
}

// The presolved point px (objective z) offered to the holder of red (the
// presolved problem of lp) with the check against lp; the holder in *holder.
// With a pool, red's working pool takes the offer too, its solutions in lp's
// columns (as the optimizer links a presolved problem to its pool).
void offer_to_presolved(Environment *env, vrnlp *lp, vrnlp *red, const std::vector<double> &px, double z,
                        int *accepted, IncumbentHolder **holder, SolutionPool **pool = nullptr) {
  if (pool) red->pool_holder = lp;
  if (!red->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(env, red), 0);
  }
  if (!red->mip->mip_object) {
    ASSERT_EQ(mip_prepare_mip_object(env, red, 0, 0, nullptr), 0);
  }
  *holder = red->mip->mip_object->incumbent;
  if (pool) *pool = red->mip->mip_object->working_pool;
  ASSERT_EQ(mip_offer_incumbent(*holder, env, lp, red, pool ? *pool : nullptr, 0, z, 0, 0, 0, -1, 0, px.data(), 0, 0,
                                nullptr, 0, nullptr, nullptr, 0, 1, accepted),
            0);
}

// The point t of k (objective z) offered to the presolved problem's holder
// with the check against the original model, hidden parameter 2087 at asked.
void offer_checked(TwoIntegerColumns &k, const NoisyPoint &t, int asked, double z, int *accepted, bool *held) {
  ASSERT_EQ(VRNsetintparam(k.env, 2087, asked), 0);
  vrnlp *red = nullptr;
  std::vector<double> px;
  ASSERT_NO_FATAL_FAILURE(presolved_point(k, t, &red, &px));
  IncumbentHolder *h = nullptr;
  ASSERT_NO_FATAL_FAILURE(offer_to_presolved(k.env, k.lp, red, px, z, accepted, &h));
  *held = mip_incumbent_exists(h, nullptr) != 0;
}

}  // namespace

// A presolved incumbent whose integer column carries noise the presolved
// problem accepts but an original row refuses comes back with that column
// rounded, as a point that holds on the original model; noise that rounding
// cannot mend (or a point refused for another reason) still leaves the
// original without an incumbent.  A point the original accepts as found
// comes back rounded too: its objective is the optimum's, and no bound the
// search left from the noisy objective lies above it.  Both roads back to
// the original take it so: the postsolve at the end of the run, and the
// carry back of a repeated presolve (the restart's passes), which would
// otherwise lose the best point the search had found.
TEST(MipUnpresolve, IntegerNoiseRefusedByAnOriginalRowIsRoundedAway) {
  const NoisyPoint cases[] = {
      {"noise 1e-6 on x and on y", 1 - 1e-6, 3 + 1e-6, true},
      {"noise 5e-7 on x", 1 - 5e-7, 3, true},
      {"noise beyond the integrality tolerance", 1 - 1e-3, 3, false},
      {"noise on x, a row short after rounding", 1 - 1e-6, 2, false},
      // The original accepts the point as found; the rounded one comes
      // back, with the objective of the optimum itself.
      {"noise 1e-6 on y that the original accepts", 1, 3 + 1e-6, true},
  };
  // The optimum by enumeration.
  double best = 1e30;
  for (int a = 0; a <= 10; ++a)
    for (int b = 0; b <= 10; ++b)
      if (1000 * a >= 1000 && a + b >= 4) best = std::min(best, 2.0 * a + b);
  for (const bool carried : {false, true})
  for (const NoisyPoint &t : cases) {
    SCOPED_TRACE(std::string(carried ? "carried back: " : "postsolve: ") + t.what);
    ScaledRow k;
    vrnlp *red = nullptr;
    std::vector<double> px;
    ASSERT_NO_FATAL_FAILURE(presolved_point(k, t, &red, &px));
    if (t.expected) {
      // The presolved problem itself accepts the noisy point.
      int fits = 0;
      const ProblemData *d = red->data;
      ASSERT_EQ(brn_check_solution_feasible(k.env, red, d->ctype, d->sos,
                                            static_cast<const IndicatorSet *>(d->indicators), d->gconstrs,
                                            px.data(), &fits),
                0);
      EXPECT_EQ(fits, 1);
    }
    inject_presolved_incumbent(k.env, red, px);
    // A search that proved the point optimal leaves its objective, noise
    // included, as its bound.
    IncumbentRecord *r = nullptr;
    bool have = false;
    ASSERT_NO_FATAL_FAILURE(map_back(k.env, k.lp, red, 2 * t.x + t.y, carried, t.expected, &r, &have));
    if (!t.expected) {
      EXPECT_FALSE(have);
      continue;
    }
    ASSERT_TRUE(have);
    // The test's own check on the original model: bounds, integrality, rows.
    const double x = r->x[0], y = r->x[1];
    for (double v : {x, y}) {
      EXPECT_GE(v, -1e-9);
      EXPECT_LE(v, 10 + 1e-9);
      EXPECT_NEAR(v, std::round(v), 1e-9);
    }
    EXPECT_GE(1000 * x, 1000 - 1e-6);
    EXPECT_GE(x + y, 4 - 1e-6);
    EXPECT_NEAR(2 * x + y, best, 1e-9);
    EXPECT_NEAR(mip_incumbent_objective(k.lp->mip->mip_object->incumbent), best, 1e-9);
    // No bound beyond the optimum once the point is back.
    if (!carried) {
      const MipObject *om = k.lp->mip->mip_object;
      EXPECT_LE(om->summary.final_bound, best + 1e-9);
      EXPECT_LE(om->lower_bound_value, best + 1e-9);
      EXPECT_LE(mip_best_bound(om->best_bound), best + 1e-9);
    }
  }
}

// A presolved search's incumbent must stand for a point of the original
// model: an offer checked against the original takes a point that holds
// there as found or with its integer noise rounded away, and refuses one that
// holds on the presolved problem's bounds and rows alone (a noise beyond the
// integrality tolerance that the bound presolve made of the row 1000x >= 1000
// would accept, a row short), whether or not hidden parameter 2087 asks for
// the check.  Taken, such a point would prune the search by a value no
// solution has and be dropped when the run maps it back.
TEST(MipOffer, APresolvedIncumbentMustHoldOnTheOriginalModel) {
  const NoisyPoint cases[] = {
      {"holds", 1, 3, true},
      {"integer noise that rounding mends", 1 - 1e-6, 3 + 1e-6, true},
      {"noise beyond the integrality tolerance", 1 - 1e-3, 3, false},
      {"a row short", 1, 2, false},
  };
  for (const int asked : {0, 1})
    for (const NoisyPoint &t : cases) {
      SCOPED_TRACE(std::string(t.what) + (asked ? ", check asked for" : ""));
      ScaledRow k;
      int accepted = -1;
      bool held = false;
      ASSERT_NO_FATAL_FAILURE(offer_checked(k, t, asked, 2 * t.x + t.y, &accepted, &held));
      EXPECT_EQ(accepted, t.expected ? 1 : 0);
      EXPECT_EQ(held, t.expected);
      // The test's own check of what the original model allows.
      const double rx = std::round(t.x), ry = std::round(t.y);
      const bool rounded_holds = std::fabs(t.x - rx) <= 1e-5 && std::fabs(t.y - ry) <= 1e-5 && 1000 * rx >= 1000 &&
                                 rx + ry >= 4 && rx <= 10 && ry <= 10;
      EXPECT_EQ(rounded_holds, t.expected);
    }
}

namespace {

// min x + 2y  s.t.  1000000 x + 999999 y >= 1,  3x + y <= 7,  x, y integer
// in [0, 10]: the optimum is 1 at (1, 0).  The point (1e-6, 0) meets the
// first row exactly and lies within the integrality tolerance of (0, 0),
// which misses that row by 1.
struct BigCoefficientRow : TwoIntegerColumns {
  BigCoefficientRow() : TwoIntegerColumns({1, 2}, {{1000000, 999999}, {3, 1}}, "GL", {1, 7}) {}
};

}  // namespace

// On a model of integer columns alone, a point whose integer noise holds a
// row of large coefficients is no solution: its rounding misses the row.  A
// presolved search does not take it (its value beats the optimum); a point
// whose rounding holds is taken.
TEST(MipOffer, AnIntegerPointMustRoundToASolution) {
  const NoisyPoint cases[] = {
      {"noise alone holds the row", 1e-6, 0, false},
      {"holds", 1, 0, true},
      {"noise that rounds to a solution", 1 - 1e-7, 1e-7, true},
  };
  double best = 1e30;
  for (int a = 0; a <= 10; ++a)
    for (int b = 0; b <= 10; ++b)
      if (1000000.0 * a + 999999.0 * b >= 1 && 3 * a + b <= 7) best = std::min(best, a + 2.0 * b);
  EXPECT_EQ(best, 1.0);
  for (const int asked : {0, 1})
    for (const NoisyPoint &t : cases) {
      SCOPED_TRACE(std::string(t.what) + (asked ? ", check asked for" : ""));
      BigCoefficientRow k;
      int accepted = -1;
      bool held = false;
      ASSERT_NO_FATAL_FAILURE(offer_checked(k, t, asked, t.x + 2 * t.y, &accepted, &held));
      EXPECT_EQ(accepted, t.expected ? 1 : 0);
      EXPECT_EQ(held, t.expected);
      // What the test knows of the model: a taken point rounds to a solution
      // no better than the optimum.
      if (t.expected) {
        const double rx = std::round(t.x), ry = std::round(t.y);
        EXPECT_GE(1000000 * rx + 999999 * ry, 1);
        EXPECT_LE(3 * rx + ry, 7);
        EXPECT_GE(rx + 2 * ry, best);
      }
    }
}

namespace {

// min 2b + 3y + c  s.t.  1000000 b + c >= 1,  1000000 y - c >= -0.5,
// b binary, y integer in [0, 10], c continuous in [0, 10].  The optimum is 2
// at (1, 0, 0); with b = 0 the first row needs c >= 1, which the second row
// allows only with y >= 1.  A binary 1e-6 off zero meets the first row by
// its noise alone (1000000 * 1e-6 = 1).  Four variants keep that optimum and
// add a model kind: the indicator b = 1 -> c <= 0, the quadratic objective
// term c^2 (the separable Q of diagonal (0, 0, 2)), the SOS1 set {b, c}, and
// c semi-continuous in {0} and [0.5, 10].
enum class NoiseKind { Linear, Indicator, Quadratic, Sos, SemiContinuous };

struct NoiseHeldRow : vtest::DenseModel {
  static constexpr double kBig = 1000000;
  explicit NoiseHeldRow(NoiseKind kind = NoiseKind::Linear)
      : DenseModel(1, {2, 3, 1}, {0, 0, 0}, {1, 10, 10}, {{kBig, 0, 1}, {0, kBig, -1}}, "GG", {1, -0.5}, {},
                   {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_MIPDISPLAY, 0}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, "BIC"), 0);
    if (kind == NoiseKind::Indicator) {
      const int c = 2;
      const double one = 1;
      EXPECT_EQ(VRNaddindconstr(env, lp, 0, 0, 1, 0.0, 'L', &c, &one, nullptr), 0);
    } else if (kind == NoiseKind::Quadratic) {
      const double q[] = {0, 0, 2};
      EXPECT_EQ(VRNcopyqpsep(env, lp, q), 0);
    } else if (kind == NoiseKind::Sos) {
      const int beg = 0, ind[] = {0, 2};
      const double wt[] = {1, 2};
      EXPECT_EQ(VRNaddsos(env, lp, 1, 2, "1", &beg, ind, wt, nullptr), 0);
    } else if (kind == NoiseKind::SemiContinuous) {
      const int j = 2;
      const double lo = 0.5;
      EXPECT_EQ(VRNchgbds(env, lp, 1, &j, "L", &lo), 0);
      EXPECT_EQ(VRNcopyctype(env, lp, "BIS"), 0);
    }
  }
  ~NoiseHeldRow() {
    if (lp) pre_discard_presolve(env, lp);
  }
  static double objective(const double *x, NoiseKind kind) {
    return 2 * x[0] + 3 * x[1] + x[2] + (kind == NoiseKind::Quadratic ? x[2] * x[2] : 0.0);
  }
  // The least c that completes integer values (b, y), or -1 when none does
  // (the objective grows with c >= 0).
  static double completion(double b, double y, NoiseKind kind = NoiseKind::Linear) {
    double c = std::max(0.0, 1 - kBig * b);
    if (kind == NoiseKind::SemiContinuous && c > 0) c = std::max(c, 0.5);
    const double x[3] = {b, y, c};
    return holds(x, kind) ? c : -1;
  }
  // The optimum by enumeration of the integer columns.
  static double best_value(NoiseKind kind = NoiseKind::Linear) {
    double best = 1e30;
    for (int b = 0; b <= 1; ++b)
      for (int y = 0; y <= 10; ++y)
        if (const double c = completion(b, y, kind); c >= 0) {
          const double x[3] = {double(b), double(y), c};
          best = std::min(best, objective(x, kind));
        }
    return best;
  }
  // The test's own check of a point on the model as loaded.
  static bool holds(const double *x, NoiseKind kind = NoiseKind::Linear) {
    const double b = x[0], y = x[1], c = x[2];
    const double t = 1e-6;
    if (kind == NoiseKind::Indicator && b == 1 && c > t) return false;
    if (kind == NoiseKind::Sos && b != 0 && std::fabs(c) > t) return false;
    if (kind == NoiseKind::SemiContinuous && std::fabs(c) > t && c < 0.5 - t) return false;
    return (b == 0 || b == 1) && y == std::round(y) && y >= 0 && y <= 10 && c >= -t && c <= 10 + t &&
           kBig * b + c >= 1 - t && kBig * y - c >= -0.5 - t;
  }
};

const struct {
  const char *name;
  NoiseKind kind;
} kNoiseKinds[] = {
    {"linear", NoiseKind::Linear}, {"indicator", NoiseKind::Indicator}, {"quadratic", NoiseKind::Quadratic},
    {"SOS", NoiseKind::Sos},       {"semi-continuous", NoiseKind::SemiContinuous}};

// A noisy point of NoiseHeldRow (original column order) and what the test
// expects of it: refused, or taken with the objective of the point it stands
// for (the rounding, or the rounding completed by the least c).
struct MixedNoisyPoint {
  const char *what;
  double b, y, c;
  bool expected;
};

const MixedNoisyPoint kMixedNoisyPoints[] = {
    {"noise alone holds a row that no continuous value completes", 1e-6, 1e-6, 0.5, false},
    {"noise alone holds a row that a continuous value completes", 1e-6, 1, 0, true},
    {"holds as found", 1, 0, 0, true},
    {"noise that rounding mends", 1 - 1e-7, 0, 0, true},
};

// Presolves k and lays t into the presolved columns (presolve keeps all three).
void mixed_presolved_point(NoiseHeldRow &k, const MixedNoisyPoint &t, vrnlp **red, std::vector<double> *px) {
  ASSERT_NO_FATAL_FAILURE(presolve_keeping(k.env, k.lp, 3, red));
  const int *map = k.lp->presolve->maps.col_map;
  px->assign(static_cast<size_t>((*red)->data->ncols), 0.0);
  (*px)[map[0]] = t.b;
  (*px)[map[1]] = t.y;
  (*px)[map[2]] = t.c;
}

// The objective of the point t stands for: its rounding when that holds, else
// the rounding completed by the least c.
double settled_value(const MixedNoisyPoint &t, NoiseKind kind = NoiseKind::Linear) {
  const double rb = std::round(t.b), ry = std::round(t.y);
  double x[3] = {rb, ry, t.c};
  if (!NoiseHeldRow::holds(x, kind)) x[2] = NoiseHeldRow::completion(rb, ry, kind);
  return NoiseHeldRow::objective(x, kind);
}

// The objective of the noisy point t as found.
double found_value(const MixedNoisyPoint &t, NoiseKind kind) {
  const double x[3] = {t.b, t.y, t.c};
  return NoiseHeldRow::objective(x, kind);
}

}  // namespace

// On a model with continuous columns, a point whose integer noise alone holds
// a row (a binary 1e-6 off zero times a coefficient of 1e6) is no solution:
// its value beats the optimum.  An offer checked against the original model
// takes the point its rounding stands for, the continuous column solved
// again where the rounding misses the row, with that point's objective, and
// refuses it when no continuous value completes the rounding; the holder
// never holds a value below the optimum, and the working pool takes the
// point the candidate stands for.
TEST(MipOffer, IntegerNoiseHoldingARowIsRepairedOrRefused) {
  for (const auto &m : kNoiseKinds) {
    const double best = NoiseHeldRow::best_value(m.kind);
    EXPECT_EQ(best, 2.0);
    for (const int asked : {0, 1})
      for (const MixedNoisyPoint &t : kMixedNoisyPoints) {
        SCOPED_TRACE(std::string(m.name) + ": " + t.what + (asked ? ", check asked for" : ""));
        NoiseHeldRow k(m.kind);
        ASSERT_EQ(VRNsetintparam(k.env, 2087, asked), 0);
        vrnlp *red = nullptr;
        std::vector<double> px;
        ASSERT_NO_FATAL_FAILURE(mixed_presolved_point(k, t, &red, &px));
        int accepted = -1;
        IncumbentHolder *h = nullptr;
        SolutionPool *pool = nullptr;
        ASSERT_NO_FATAL_FAILURE(offer_to_presolved(k.env, k.lp, red, px, found_value(t, m.kind), &accepted, &h, &pool));
        EXPECT_EQ(accepted, t.expected ? 1 : 0);
        // The working pool takes the point the candidate stands for, or none.
        ASSERT_NE(pool, nullptr);
        ASSERT_EQ(pool->column_count, 3);
        EXPECT_EQ(pool->count, t.expected ? 1 : 0);
        for (int q = 0; q < pool->count; ++q) {
          double p[3], v = 0;
          ASSERT_EQ(mip_pool_read_solution(k.env, pool, q, p, &v), 0);
          EXPECT_NEAR(v, NoiseHeldRow::objective(p, m.kind), 1e-6);
          // Its integer columns rounded within the integrality tolerance, it
          // holds.
          for (int j = 0; j < 2; ++j) {
            EXPECT_NEAR(p[j], std::round(p[j]), 1e-5);
            p[j] = std::round(p[j]);
          }
          EXPECT_TRUE(NoiseHeldRow::holds(p, m.kind)) << p[0] << " " << p[1] << " " << p[2];
        }
        const bool held = mip_incumbent_exists(h, nullptr) != 0;
        EXPECT_EQ(held, t.expected);
        if (!held) continue;
        const double v = mip_incumbent_objective(h);
        EXPECT_GE(v, best - 1e-6);
        EXPECT_NEAR(v, settled_value(t, m.kind), 1e-6);
      }
  }
}

// The holder of the presolved problem keeps, beside the objective of the
// point a candidate stands for, that point's values: a candidate repaired on
// the original model is held at its repair (the presolve here keeps every
// column, so the repair has an exact presolved form), not at the noisy
// values whose objective it no longer has.  The held values rounded hold on
// the model and have the held objective.
TEST(MipOffer, APresolvedHolderKeepsThePointItsObjectiveBelongsTo) {
  for (const auto &m : kNoiseKinds)
    for (const MixedNoisyPoint &t : kMixedNoisyPoints) {
      if (!t.expected) continue;
      SCOPED_TRACE(std::string(m.name) + ": " + t.what);
      NoiseHeldRow k(m.kind);
      vrnlp *red = nullptr;
      std::vector<double> px;
      ASSERT_NO_FATAL_FAILURE(mixed_presolved_point(k, t, &red, &px));
      int accepted = -1;
      IncumbentHolder *h = nullptr;
      ASSERT_NO_FATAL_FAILURE(offer_to_presolved(k.env, k.lp, red, px, found_value(t, m.kind), &accepted, &h));
      ASSERT_EQ(accepted, 1);
      const IncumbentRecord *r = h->current;
      ASSERT_TRUE(r->has_values && r->x);
      const int *map = k.lp->presolve->maps.col_map;
      double x[3] = {r->x[map[0]], r->x[map[1]], r->x[map[2]]};
      EXPECT_NEAR(NoiseHeldRow::objective(x, m.kind), mip_incumbent_objective(h), 1e-6)
          << x[0] << " " << x[1] << " " << x[2];
      for (int j = 0; j < 2; ++j) x[j] = std::round(x[j]);
      EXPECT_TRUE(NoiseHeldRow::holds(x, m.kind)) << x[0] << " " << x[1] << " " << x[2];
    }
}

// The repair of a noisy point says whether its failure judged the point's
// integer values: a completion found, or an infeasible fixed part, judge
// them; a completion that a limit or a failing solve left unfound does not
// (a node must not be closed on such a refusal).
TEST(MipRepair, AFailedRepairSaysWhetherItJudgedTheIntegerValues) {
  struct Case {
    const char *what;
    NoiseKind kind;
    double q;  // the diagonal entry of c in a quadratic objective
    double b, y, c;
    int itlim;  // -1: the default
    int fits, undecided;
  };
  const Case cases[] = {
      {"a continuous value completes the rounding", NoiseKind::Linear, 0, 1e-6, 1, 0, -1, 1, 0},
      {"the completing LP stops at its iteration limit", NoiseKind::Linear, 0, 1e-6, 1, 0, 0, 0, 1},
      {"no continuous value completes the rounding", NoiseKind::Linear, 0, 1e-6, 1e-6, 0.5, -1, 0, 0},
      {"the completing MIP proves no point has the rounding", NoiseKind::Sos, 0, 1e-6, 1e-6, 0.5, -1, 0, 0},
      {"the completing MIP fails on a non-convex objective", NoiseKind::Quadratic, -2, 1e-6, 1, 0, -1, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    NoiseHeldRow k(c.kind);
    if (c.kind == NoiseKind::Quadratic) {
      const double q[] = {0, 0, c.q};
      ASSERT_EQ(VRNcopyqpsep(k.env, k.lp, q), 0);
    }
    ASSERT_EQ(VRNsetintparam(k.env, VRN_PARAM_PREIND, 0), 0);
    if (c.itlim >= 0) {
      ASSERT_EQ(VRNsetlongparam(k.env, VRN_PARAM_ITLIM, c.itlim), 0);
    }
    double x[3] = {c.b, c.y, c.c};
    int fits = -1, undecided = -1;
    double z = 0;
    ASSERT_EQ(post_repair_rounded_mip(k.env, k.lp, x, &fits, &z, &undecided), 0);
    EXPECT_EQ(fits, c.fits);
    EXPECT_EQ(undecided, c.undecided);
    if (fits) {
      EXPECT_TRUE(NoiseHeldRow::holds(x, c.kind)) << x[0] << " " << x[1] << " " << x[2];
      EXPECT_NEAR(z, NoiseHeldRow::objective(x, c.kind), 1e-9);
    }
  }
}

// A repair inside a sub-MIP whose integer columns its bounds hold at the
// rounding already would solve that very sub-MIP again, whose search then
// refuses the same points and repairs them once more, one solve inside the
// other without end: there the point stays undecided, while the search's own
// repair (depth 0) still completes it.  NoiseHeldRow with c² in the
// objective (no LP once b and y are fixed): b = 0, y = 1 need c >= 1, the
// completion c = 1.
TEST(MipRepair, ARepairInsideASubMipOfItsOwnRoundingSolvesNothing) {
  NoiseHeldRow k(NoiseKind::Quadratic);
  ASSERT_EQ(VRNsetintparam(k.env, VRN_PARAM_PREIND, 0), 0);
  const int cols[] = {0, 1};
  const double at[] = {0, 1};
  ASSERT_EQ(VRNchgbds(k.env, k.lp, 2, cols, "BB", at), 0);
  int st = 0;
  Environment *child = mip_create_sub_env(k.env, MIP_SUB_ENV_COPY, &st);
  ASSERT_TRUE(child) << st;
  Environment *const envs[] = {k.env, child};
  for (Environment *env : envs) {
    SCOPED_TRACE(env == child ? "inside a sub-MIP" : "the search's own");
    double x[3] = {1e-6, 1, 0};
    int fits = -1, undecided = -1;
    double z = 0;
    ASSERT_EQ(post_repair_rounded_mip(env, k.lp, x, &fits, &z, &undecided), 0);
    EXPECT_EQ(fits, env == child ? 0 : 1);
    EXPECT_EQ(undecided, env == child ? 1 : 0);
    if (fits) {
      EXPECT_NEAR(x[2], 1.0, 1e-6);
    }
  }
  mip_free_sub_env(k.env, &child);
}

// An integer column's noise carried through a quadratic row: min -c with
// c + 1000 y^2 <= 1000.5, y integer in [0, 2], c in [0, 1].  At y = 1 - 1e-6
// the row leaves c up to 0.502; the rounding y = 1 leaves c at most 0.5, the
// completion of y = 1.  A point that only the noise holds does not stand for
// its rounding: it is settled by the repair with y fixed (c = 0.5), never
// handed on as the rounding that breaks the row.
TEST(MipRepair, IntegerNoiseHoldingAQuadraticRowIsSettledByTheRepair) {
  struct Case {
    const char *what;
    double c;          // the noisy point's c, at y = 1 - 1e-6
    int rounding_holds;
  };
  const Case cases[] = {
      {"only the noise holds the quadratic row", 0.5015, 0},
      {"the rounding keeps the quadratic row", 0.5, 1},
  };
  auto row_excess = [](const double *x) { return x[1] + 1000 * x[0] * x[0] - 1000.5; };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.what);
    vtest::DenseModel k(1, {0, -1}, {0, 0}, {2, 1}, {{1, 1}}, "L", {10}, {},
                        {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_MIPDISPLAY, 0}});
    ASSERT_EQ(VRNcopyctype(k.env, k.lp, "IC"), 0);
    const int lin = 1, y = 0;
    const double one = 1, q = 1000;
    ASSERT_EQ(VRNaddqconstr(k.env, k.lp, 1, 1, 1000.5, 'L', &lin, &one, &y, &y, &q, "q"), 0);
    const double x[2] = {1 - 1e-6, t.c};
    ASSERT_LE(row_excess(x), 0.0);
    double rounded[2] = {0, 0};
    int moved = 0, holds = -1;
    ASSERT_EQ(post_round_point_mip(k.env, k.lp, x, rounded, &moved, &holds), 0);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(rounded[0], 1.0);
    EXPECT_EQ(holds, t.rounding_holds) << "the rounding misses the row by " << row_excess(rounded);
    double settled[2] = {x[0], x[1]};
    int fits = 0, changed = 0;
    double z = 0;
    ASSERT_EQ(post_settle_point_mip(k.env, k.lp, settled, &fits, &z, &changed), 0);
    ASSERT_EQ(fits, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(settled[0], 1.0);
    EXPECT_LE(row_excess(settled), 1e-6) << settled[1];
    // The point the candidate stands for is the completion c = 0.5 (its
    // value -0.5), never the noisy one's better value.
    EXPECT_NEAR(settled[1], 0.5, 1e-6);
    EXPECT_NEAR(z, -settled[1], 1e-9);
  }
}

// The same points as a presolved search's incumbent, mapped back by the
// postsolve at the end of the run and by the carry back of a repeated
// presolve: the user gets a point whose integer columns are integral and
// which holds on the model (checked here), at the objective it has, never
// one below the optimum, and no bound beyond the optimum; a point that no
// continuous value completes is not handed back.
TEST(MipUnpresolve, IntegerNoiseHoldingARowComesBackRepairedOrNotAtAll) {
  for (const auto &m : kNoiseKinds) {
    const double best = NoiseHeldRow::best_value(m.kind);
    for (const bool carried : {false, true})
      for (const MixedNoisyPoint &t : kMixedNoisyPoints) {
        SCOPED_TRACE(std::string(m.name) + (carried ? ", carried back: " : ", postsolve: ") + t.what);
        NoiseHeldRow k(m.kind);
        vrnlp *red = nullptr;
        std::vector<double> px;
        ASSERT_NO_FATAL_FAILURE(mixed_presolved_point(k, t, &red, &px));
        inject_presolved_incumbent(k.env, red, px);
        IncumbentRecord *r = nullptr;
        bool have = false;
        ASSERT_NO_FATAL_FAILURE(
            map_back(k.env, k.lp, red, std::min(found_value(t, m.kind), best), carried, t.expected, &r, &have));
        EXPECT_EQ(have, t.expected);
        if (!have) continue;
        EXPECT_TRUE(NoiseHeldRow::holds(r->x, m.kind)) << r->x[0] << " " << r->x[1] << " " << r->x[2];
        const double v = NoiseHeldRow::objective(r->x, m.kind);
        EXPECT_GE(v, best - 1e-9);
        EXPECT_NEAR(v, settled_value(t, m.kind), 1e-9);
        EXPECT_NEAR(mip_incumbent_objective(k.lp->mip->mip_object->incumbent), v, 1e-9);
        if (!carried) {
          const MipObject *om = k.lp->mip->mip_object;
          EXPECT_LE(om->summary.final_bound, best + 1e-9);
          EXPECT_LE(mip_best_bound(om->best_bound), best + 1e-9);
        }
      }
  }
}
