// The simplex's side of its basis factorization: the head sort and the repair
// of a singular basis keep the simplex's records in step with the basis.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../lu/test_factor_support.h"
#include "lpopt/dualopt.h"
#include "problem/load.h"
#include "runtime/env.h"
#include "simplex/factor_repair.h"
#include "test_support.h"

using ftest::Lp;

TEST(BasisHeadSort, DualMarksFollowTheirVariables) {
  vtest::TestEnv env;
  Lp p(env, 4, {}, "LLLL");
  int heads[4] = {3, 0, 2, 1};
  for (int i = 0; i < 4; ++i) p.head[i] = heads[i];
  std::vector<int32_t> marks(4, 0), list{0, 3};
  marks[0] = 32;  // the variable 3 sits at position 0
  marks[3] = 7;   // the variable 1 sits at position 3
  DualState ds{};
  ds.row_marks = marks.data();
  ds.row_list = list.data();
  ds.row_list_size = 2;
  p.lp.dual_state = &ds;
  p.si.bounds_modified = 1;
  std::vector<int> perm(4);
  std::vector<double> scratch(4);
  spx_sort_basis_head(&p.lp, perm.data(), scratch.data(), env_counter(env));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.head[i], i);
  EXPECT_EQ(marks[3], 32);  // variable 3 is now at position 3
  EXPECT_EQ(marks[1], 7);   // variable 1 is now at position 1
  EXPECT_EQ(marks[0], 0);
  p.lp.dual_state = nullptr;
}
