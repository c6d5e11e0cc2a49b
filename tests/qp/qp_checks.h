// Checks shared by the QP tests on top of qp_fixtures.h: a case loaded into a
// new problem, and a solved case read back and judged by the KKT check.
#pragma once

#include <gtest/gtest.h>

#include "qp_fixtures.h"

namespace qpfix {

// A new problem of env, named after case c and holding it.
inline VRNLPptr create_loaded(VRNENVptr env, const QpCase &c) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, c.name.c_str());
  EXPECT_EQ(st, 0);
  EXPECT_EQ(load(env, lp, c), 0) << c.name;
  return lp;
}

// The solution of case c read from lp is optimal and passes the KKT check.
// Call through ASSERT_NO_FATAL_FAILURE where a failed read should end the test.
inline void expect_optimal(VRNENVptr env, VRNLPptr lp, const QpCase &c) {
  Solution s;
  ASSERT_EQ(read_solution(env, lp, c, &s), 0);
  EXPECT_EQ(s.status, VRN_STAT_OPTIMAL);
  const KktReport k = check_kkt(c, s);
  EXPECT_TRUE(k.ok) << k.first;
}

}  // namespace qpfix
