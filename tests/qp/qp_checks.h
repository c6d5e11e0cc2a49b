// Checks shared by the QP tests on top of qp_fixtures.h: a case loaded into a
// new problem, a solved case read back and judged by the KKT check, and the
// QP methods as the tests run them.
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

// A QP method as the tests run it: VRN_PARAM_QPMETHOD, the barrier's
// crossover (VRN_PARAM_BARCROSSALG; 0 keeps the default, none for a QP) and
// VRNbaropt in place of VRNqpopt.
struct QpMethod {
  const char *name;
  int qpmethod;
  int crossover;
  bool baropt;
};

// Runs m on lp with the displays off and one thread: the optimizer's status.
inline int run_method(VRNENVptr env, VRNLPptr lp, const QpMethod &m) {
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetintparam(env, VRN_PARAM_QPMETHOD, m.qpmethod);
  if (m.crossover) VRNsetintparam(env, VRN_PARAM_BARCROSSALG, m.crossover);
  return m.baropt ? VRNbaropt(env, lp) : VRNqpopt(env, lp);
}

}  // namespace qpfix
