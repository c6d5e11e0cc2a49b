// The reference check of separated cuts and bounds: a cut that cuts off the
// reference point is counted under its type as it enters any cut set (a pool
// slot, the pool, the rejected-cut set), a cut that holds is not; node-local
// types are not checked; global bounds that exclude the point are counted;
// nothing is counted while no point is set.
#include <gtest/gtest.h>

#include <vector>

#include "mip/pools/cut_reference.h"
#include "mip/pools/cut_pool.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Case {
  const char *what;
  int type;
  std::vector<int32_t> ind;
  std::vector<double> val;
  char sense;
  double rhs;
  int violated;   // 1 when the cut cuts off the point (1, 2, 0.5)
};

// The point x = (1, 2, 0.5).
const double kPoint[] = {1.0, 2.0, 0.5};

const Case kCases[] = {
    {"holds with slack", CUT_MIR, {0, 1}, {1, 1}, 'L', 4, 0},
    {"holds with equality", CUT_COVER, {0, 1}, {1, 1}, 'L', 3, 0},
    {"within the scaled tolerance", CUT_CLIQUE, {0, 1, 2}, {1, 1, 2}, 'L', 4 - 3e-6, 0},
    {"cut off by 0.5", CUT_FRAC, {0, 2}, {1, 1}, 'L', 1, 1},
    {"equality off by 0.5", CUT_ZEROHALF, {1}, {1}, 'E', 1.5, 1},
    {"'G' cut off", CUT_FLOWPATH, {0, 1}, {1, 1}, 'G', 4, 1},
    {"node-local rows are not checked", CUT_LOCAL, {0}, {1}, 'L', 0, 0},
};

TEST(CutReference, CutsEnteringASetAreCheckedAgainstThePoint) {
  vtest::TestEnv env;
  ASSERT_EQ(cut_reference_set(env, kPoint, 3), 0);
  EXPECT_EQ(cut_reference_active(), 1);
  CutPool *pool = nullptr;
  ASSERT_EQ(cut_create_pool(env, 3, 1, &pool), 0);
  for (const Case &c : kCases) {
    const long long before = cut_reference_violation_count(c.type), total = cut_reference_violation_total();
    std::vector<int32_t> ind = c.ind;
    std::vector<double> val = c.val;
    int dup = 0, pos = -1, rej = 0;
    ASSERT_EQ(cut_add_to_slot(env, pool, 0, c.type, 0, static_cast<int>(ind.size()), c.sense, c.rhs, 1e75, ind.data(),
                              val.data(), &dup, &pos, &rej),
              0)
        << c.what;
    EXPECT_EQ(cut_reference_violation_count(c.type) - before, c.violated) << c.what;
    EXPECT_EQ(cut_reference_violation_total() - total, c.violated) << c.what;
  }
  // The merge into the shared set checks again: the three violated cuts count twice now.
  const long long total = cut_reference_violation_total();
  int position = 0;
  ASSERT_EQ(cut_merge_slot_into_pool(env, pool, 0, &position, nullptr), 0);
  EXPECT_EQ(cut_reference_violation_total() - total, 3);
  cut_free_pool(&pool);

  // Global bounds: a lower bound of 1.5 on column 0 and an upper bound of 1 on
  // column 1 exclude the point; a bound at the point's value does not.
  const double lower[] = {1.5, 0.0, 0.5}, upper[] = {10.0, 1.0, 0.5};
  const long long bounds_before = cut_reference_violation_count(CUT_IMPLBD);
  EXPECT_EQ(cut_reference_check_bounds(env, CUT_IMPLBD, lower, upper, 3), 2);
  EXPECT_EQ(cut_reference_violation_count(CUT_IMPLBD) - bounds_before, 2);

  // Without a point nothing is checked.
  cut_reference_clear();
  EXPECT_EQ(cut_reference_active(), 0);
  const long long quiet = cut_reference_violation_total();
  EXPECT_EQ(cut_reference_check_cut(env, CUT_FRAC, 1, kCases[3].ind.data(), kCases[3].val.data(), 'L', -5), 0);
  EXPECT_EQ(cut_reference_check_bounds(env, CUT_FRAC, lower, upper, 3), 0);
  EXPECT_EQ(cut_reference_violation_total(), quiet);
}

}  // namespace
