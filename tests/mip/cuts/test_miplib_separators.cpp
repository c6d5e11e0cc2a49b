// The GCS, all-different and objective-disjunction separators on shared
// MIPLIB 3 models: at the root LP relaxation
// (on the MIP object's bounds), every cut they add and every global bound they
// leave holds at the model's known optimal solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "miproot.h"
#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/sep_alldiff.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Each model name gives one test in which the stored optimal solution acts as the referee: the LP
// may move, but nothing derived from the model may exclude that point. Setup bounds are checked
// first, then a relaxation is solved over them, and its point feeds three separators run in turn.
// They share one separation context, one search record and slot 0 of one pool, so the slot is
// checked and emptied after each separator.
class SeparatorsAtOptimum : public ::testing::TestWithParam<const char *> {};

TEST_P(SeparatorsAtOptimum, EveryCutAndBoundHoldsAtTheKnownOptimum) {
  const std::string name = GetParam();
  // Aggressive covers: the GCS separator derives its cuts with every
  // generator of the kernel.
  miptest::MiplibModel m(name, [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_COVERS, 2); });
  std::vector<double> opt;
  ASSERT_NO_FATAL_FAILURE(cuttest::read_known_solution(m, name, &opt, false));
  auto *env = reinterpret_cast<Environment *>(m.env);
  auto *rec = reinterpret_cast<vrnlp *>(m.lp);
  MipObject *mip = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::prepare_mip_object(m.env, m.lp, &mip));
  // A model with a solution is never proved infeasible by its sets.
  ASSERT_EQ(cut_alldiff_init(env, rec, mip), 0) << name;
  const int n = static_cast<int>(opt.size());
  // An ASSERT in a lambda leaves only the lambda, so the first bad column ends this scan while the
  // test goes on.
  auto bounds_hold = [&](const char *family) {
    for (int j = 0; j < n; ++j) {
      ASSERT_GE(opt[static_cast<size_t>(j)], mip->lower_bounds[j] - 1e-6) << name << ": " << family << " bound " << j;
      ASSERT_LE(opt[static_cast<size_t>(j)], mip->upper_bounds[j] + 1e-6) << name << ": " << family << " bound " << j;
    }
  };
  // Checked before the LP takes over these bounds, so that an optimum lost in setup is not blamed
  // on a separator.
  bounds_hold("setup");
  // The root LP on the object's bounds.
  VRNLPptr relax = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::relaxation_on_bounds(m.env, m.lp, n, mip->lower_bounds, mip->upper_bounds, &relax));
  ASSERT_EQ(VRNlpopt(m.env, relax), 0);
  ASSERT_EQ(VRNgetstat(m.env, relax), 1);
  auto *lprec = reinterpret_cast<vrnlp *>(relax);
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(VRNgetx(m.env, relax, x.data(), 0, n - 1), 0);
  // All other fields stay zero; lp_x borrows the buffer of x, which must outlive the separator
  // calls.
  MipSearchRecord search{};
  search.lp_x = x.data();
  SeparationContext *ctx = nullptr;
  ASSERT_EQ(cut_create_sep_context(env, &ctx, rec, lprec, mip, 0, 0), 0);
  // Borrowed from the MIP object, hence no cut_free_pool at the end.
  CutPool *pool = mip->transformed_cuts;
  ASSERT_NE(pool, nullptr);
  WorkCounter *wc = env_counter(env);
  auto cuts_hold = [&](const char *family) {
    CutSet *set = cut_slot_cutset(pool, 0);
    for (int p = 0; p < set->count; ++p) {
      Cut *cut = nullptr;
      if (cut_cutset_get(set, p, &cut) || !cut || cut->rank < 0) continue;
      // The tolerance grows with the cut's size: with a right-hand side of 500 and a largest
      // coefficient of 2000 it is 0.002.
      double big = 1;
      for (int k = 0; k < cut->nnz; ++k) big = std::max(big, std::fabs(cut->val[k]));
      EXPECT_LE(cut_violation(cut, opt.data(), wc), 1e-6 * std::max({1.0, std::fabs(cut->rhs), big}))
          << name << ": a " << family << " cut cuts off the known optimum";
    }
    // Without this the next family's check would also see these cuts and report them under its own
    // name.
    cut_pool_clear_slot(env, pool, 0);
  };
  int added = 0;
  int64_t nnz = 0;
  // The counts are not asserted, so a model on which a separator finds nothing still passes.
  ASSERT_EQ(cut_separate_alldiff(env, rec, rec, lprec, mip, &search, ctx, pool, 0, 1000, 100000, &added, &nnz), 0);
  cuts_hold("all-different");
  ASSERT_EQ(cut_separate_gcs(env, rec, rec, lprec, mip, &search, ctx, pool, 0, 1000, 100000, &added, &nnz), 0);
  cuts_hold("GCS");
  ASSERT_EQ(cut_separate_objective_disjunction(env, rec, rec, lprec, mip, &search, ctx, pool, 0, 1000, 100000, &added,
                                               &nnz),
            0);
  cuts_hold("objective-disjunction");
  // Covers bound changes from all three separators, as none are compared in between.
  bounds_hold("objective-disjunction");
  cut_free_sep_context(env, &ctx);
  VRNfreeprob(m.env, &relax);
}

INSTANTIATE_TEST_SUITE_P(Miplib, SeparatorsAtOptimum,
                         ::testing::Values("p0033", "p0282", "stein27", "vpm1", "misc03", "fixnet6", "pp08aCUTS",
                                           "khb05250", "bell5", "enigma", "rgn", "set1ch"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
