// Variable locks: the down- and up-lock counts by row sense and coefficient sign,
// the one-sided count, and the meaning of a missing lock: moving the column in
// that direction never violates a row the point satisfied.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/structure/locks.h"
#include "problem/model/problem_record.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }
Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }

struct LockCase {
  const char *name;
  char sense;
  double coef;
  int down, up;
};

TEST(VariableLocks, CountsBySenseAndSign) {
  const LockCase cases[] = {
      {"L positive", 'L', 2.0, 0, 1}, {"L negative", 'L', -1.5, 1, 0}, {"G positive", 'G', 3.0, 1, 0},
      {"G negative", 'G', -1.0, 0, 1}, {"E positive", 'E', 1.0, 1, 1},  {"E negative", 'E', -4.0, 1, 1},
      {"R positive", 'R', 1.0, 1, 1},  {"R negative", 'R', -1.0, 1, 1},
  };
  for (const LockCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Column 0 has the tested entry; column 1 has none.
    std::vector<double> rng;
    if (c.sense == 'R') rng = {2.0};
    vtest::DenseModel m(1, {1, 1}, {0, 0}, {10, 10}, {{c.coef, 0.0}}, std::string(1, c.sense), {1.0}, rng);
    VariableLocks *locks = nullptr;
    ASSERT_EQ(mip_build_variable_locks(E(m.env), &locks, L(m.lp)), 0);
    ASSERT_NE(locks, nullptr);
    EXPECT_EQ(mip_locks_down(locks, 0), c.down);
    EXPECT_EQ(mip_locks_up(locks, 0), c.up);
    EXPECT_EQ(mip_locks_can_decrease(locks, 0), c.down == 0);
    EXPECT_EQ(mip_locks_can_increase(locks, 0), c.up == 0);
    EXPECT_EQ(mip_locks_roundable(locks, 0), c.down == 0 || c.up == 0);
    EXPECT_EQ(mip_locks_down(locks, 1), 0);
    EXPECT_EQ(mip_locks_up(locks, 1), 0);
    // The column without entries counts as one-sided; column 0 when roundable;
    // a range column (both locks) never.
    EXPECT_EQ(mip_locks_one_sided_count(locks), 1 + (c.down == 0 || c.up == 0 ? 1 : 0));
    mip_free_variable_locks(E(m.env), &locks);
    EXPECT_EQ(locks, nullptr);
    mip_free_variable_locks(E(m.env), &locks);  // a null slot content is ignored
  }
}

TEST(VariableLocks, ProblemWithoutColumns) {
  vtest::DenseModel m(1, {}, {}, {}, {}, "", {});
  VariableLocks *locks = nullptr;
  ASSERT_EQ(mip_build_variable_locks(E(m.env), &locks, L(m.lp)), 0);
  ASSERT_NE(locks, nullptr);
  EXPECT_EQ(mip_locks_one_sided_count(locks), 0);
  mip_free_variable_locks(E(m.env), &locks);
}

TEST(VariableLocks, OutOfMemoryLeavesTheSlot) {
  vtest::DenseModel m(1, {1}, {0}, {1}, {{1.0}}, "L", {1.0});
  Environment *env = E(m.env);
  vtest::FailingAllocator fa(0);
  Allocator *saved = env->allocator;
  env->allocator = &fa.base;
  auto *marker = reinterpret_cast<VariableLocks *>(0x10);
  VariableLocks *locks = marker;
  EXPECT_EQ(mip_build_variable_locks(env, &locks, L(m.lp)), VRNERR_NO_MEMORY);
  EXPECT_EQ(locks, marker);
  env->allocator = saved;
}

// Random models: a column without a down-lock can move down from any point
// without violating a row that the point satisfies, and likewise upwards; and
// the counts equal the number of rows that such a move can violate.
TEST(VariableLocks, MissingLockMeansSafeMove) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 2 + static_cast<int>(rng() % 6), m = 1 + static_cast<int>(rng() % 6);
    std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
    std::string sense;
    std::vector<double> rhs(m);
    for (int i = 0; i < m; ++i) {
      sense += "LGE"[rng() % 3];
      for (int j = 0; j < n; ++j)
        if (rng() % 3 == 0) rows[i][j] = static_cast<double>(static_cast<int>(rng() % 7) - 3);
      rhs[i] = static_cast<double>(rng() % 5);
    }
    std::vector<double> obj(n, 1.0), lb(n, -5.0), ub(n, 5.0);
    vtest::DenseModel model(1, obj, lb, ub, rows, sense, rhs);
    VariableLocks *locks = nullptr;
    ASSERT_EQ(mip_build_variable_locks(E(model.env), &locks, L(model.lp)), 0);
    int one_sided = 0;
    for (int j = 0; j < n; ++j) {
      // Rows a move of column j can violate, counted per direction.
      int down = 0, up = 0;
      for (int i = 0; i < m; ++i) {
        const double a = rows[i][j];
        if (a == 0.0) continue;  // not stored
        // A small move in each direction from a point where the row is tight.
        const double dn = -a, upd = a;  // change of the activity
        auto violates = [&](double change) {
          if (sense[i] == 'L') return change > 0;
          if (sense[i] == 'G') return change < 0;
          return change != 0;
        };
        if (violates(dn)) ++down;
        if (violates(upd)) ++up;
      }
      EXPECT_EQ(mip_locks_down(locks, j), down) << "trial " << trial << " column " << j;
      EXPECT_EQ(mip_locks_up(locks, j), up) << "trial " << trial << " column " << j;
      if (down == 0 || up == 0) ++one_sided;
    }
    EXPECT_EQ(mip_locks_one_sided_count(locks), one_sided);
    mip_free_variable_locks(E(model.env), &locks);
  }
}

}  // namespace
