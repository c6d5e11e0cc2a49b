// The relation tests of product and square columns on explicit arrays, and
// the candidate check of the rows the root moved into the lazy set.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mip/node/lazy.h"
#include "mip/node/node_lp.h"
#include "mip/records/cut_pool.h"
#include "mip/records/object.h"
#include "problem/mipload.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// Columns: x0, x1 factors; x2 = x0 x1, x3 = x0 x0 (partner 0 of factor 0).
struct ProductCase {
  const char *name;
  std::vector<double> x;
  bool holds;
};

TEST(ProductColumns, EachRelationWithinTheTolerance) {
  vtest::TestEnv env;
  // factor 0: entries (partner 1, product 2), (partner 0, product 3); factor 1:
  // (partner 0, product 2) is below its factor and skipped, (partner 1, -1).
  const int begin[] = {0, 2}, count[] = {2, 2};
  const int partner[] = {1, 0, 0, 1}, product[] = {2, 3, 2, -1};
  const ProductCase cases[] = {
      {"all agree", {2, 3, 6, 4}, true},
      {"within 1e-5", {2, 3, 6 + 9e-6, 4 - 9e-6}, true},
      {"product off", {2, 3, 6.1, 4}, false},
      {"square off", {2, 3, 6, 3.9}, false},
      {"zero factor", {0, 5, 0, 0}, true},
  };
  for (const ProductCase &c : cases)
    EXPECT_EQ(cut_check_product_columns(env, 2, begin, count, product, partner, c.x.data(), 1e-5) == 1, c.holds)
        << c.name;
}

TEST(SquareColumns, OnlyASquareAboveItsFactorSquareFails) {
  vtest::TestEnv env;
  const int square[] = {1}, factor[] = {0};
  const struct {
    double f, s;
    bool holds;
  } cases[] = {{3, 9, true}, {3, 8, true} /* below: left to the cuts */, {3, 9.1, false}, {-2, 4 + 5e-6, true}};
  for (const auto &c : cases) {
    const double x[] = {c.f, c.s};
    EXPECT_EQ(cut_check_square_columns(env, 1, square, factor, x, 1e-5) == 1, c.holds) << c.f << " " << c.s;
  }
  EXPECT_EQ(cut_check_square_columns(env, 0, square, factor, nullptr, 1e-5), 1);
}

// A model row with a large coefficient, -x + 16560 y >= 0 (x continuous in
// [0, 10], y binary), held in the lazy set scaled to a largest coefficient of
// 1.  Moved there by the root, it is checked in the model's units, the measure
// of the model check: x = 1.44e-5 at y = 0 breaks it by 1.44e-5, beyond the
// feasibility tolerance 1e-6, though by only 8.7e-10 once scaled; the check
// rejects the point and hands the row to the target set once (also when the
// scaled row is broken too), and without a target only detects.  A point
// within 1e-6 in the model's units passes.  The same row given as a user
// lazy constraint (not moved) keeps the scaled measure.
TEST(MovedLazyRows, CandidatesHoldThemInTheModelsUnits) {
  struct Case {
    const char *name;
    bool moved;
    double x;
    bool target;
    bool accepted;
  };
  const Case cases[] = {
      {"moved, broken in model units", true, 1.44e-5, true, false},
      {"moved, broken, no target", true, 1.44e-5, false, false},
      {"moved, within the tolerance", true, 5e-7, true, true},
      {"moved, broken also scaled", true, 0.2, true, false},
      {"user lazy row, scaled measure", false, 1.44e-5, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vtest::DenseModel m(-1, {1, 0}, {0, 0}, {10, 1}, {{1, 1}, {-1, 16560}}, "LG", {10, 0}, {},
                        {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_MIPDISPLAY, 0}});
    ASSERT_EQ(VRNcopyctype(m.env, m.lp, "CB"), 0);
    auto *env = reinterpret_cast<Environment *>(m.env);
    auto *p = reinterpret_cast<vrnlp *>(m.lp);
    if (!p->mip) {
      ASSERT_EQ(mip_reset_problem_mip_data(env, p), 0);
    }
    ASSERT_EQ(mip_prepare_mip_object(env, p, 0, 0, nullptr), 0);
    MipObject *mip = p->mip->mip_object;
    ASSERT_EQ(mip_setup_search_structures(env, p, mip), 0);
    CutSet *lazy = cut_lazy_constraint_set(mip);
    ASSERT_NE(lazy, nullptr);
    int32_t ind[] = {0, 1};
    double val[] = {-1, 16560};
    ASSERT_EQ(cut_add_to_cutset(env, lazy, CUT_TABLE, 1, 2, 'G', 0, 1e75, ind, val, nullptr, nullptr, nullptr), 0);
    if (c.moved) {
      ASSERT_EQ(mip->row_count, 2);
      mip->lazy_moved_rows = mem_alloc_n<char>(env, 2);
      ASSERT_NE(mip->lazy_moved_rows, nullptr);
      mip->lazy_moved_rows[0] = 0;
      mip->lazy_moved_rows[1] = 1;
    }
    CutSet *target = nullptr;
    if (c.target) {
      ASSERT_EQ(cut_create_cutset(env, 10, 10, -2, 0, nullptr, &target), 0);
    }
    const double x[] = {c.x, 0};
    LazyCheckReport r{};
    ASSERT_EQ(cut_check_candidate_lazy(env, mip, p, nullptr, nullptr, nullptr, x, target, 2, &r), 0);
    EXPECT_EQ(r.accepted, c.accepted ? 1 : 0);
    EXPECT_EQ(r.lazy_violated != 0, !c.accepted);
    if (target) {
      EXPECT_EQ(cut_cutset_live_count(target), c.accepted ? 0 : 1);
      EXPECT_EQ(r.lazy_copied, c.accepted ? 0 : 1);
      cut_free_cutset(&target);
    }
  }
}

}  // namespace
