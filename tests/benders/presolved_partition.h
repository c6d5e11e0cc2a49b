// presolved_partition: the checks of a problem presolved under its Benders
// partition: the presolved problem holds a partition of its own (not a
// master's), every kept column keeps its block, every presolved row holds
// the master and at most one subproblem, something was removed, and a known
// solution of the problem, crushed, satisfies the presolved rows and bounds.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "benders/benders.h"
#include "benders_models.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "virnolib.h"

namespace bendtest {

inline void expect_presolved_partition(VRNENVptr env, vrnlp *lp, const Model &m, const std::vector<double> &known) {
  ASSERT_NE(lp->presolve, nullptr);
  const PresolveRecord *rec = lp->presolve;
  vrnlp *red = rec->reduced;
  ASSERT_NE(red, nullptr);
  const int n = static_cast<int>(m.obj.size());
  const ProblemData *rd = red->data;
  EXPECT_LT(rd->ncols, n);
  ASSERT_NE(red->benders, nullptr);
  ASSERT_NE(red->benders->partition, nullptr);
  EXPECT_EQ(red->benders->masterFlag, 0);
  // Each kept column keeps its block.
  std::vector<int> kept(rd->ncols, 0);
  for (int j = 0; j < n; ++j) {
    const int p = rec->maps.col_map[j];
    if (p < 0) continue;
    ASSERT_LT(p, rd->ncols);
    ++kept[p];
    EXPECT_EQ(red->benders->partition[p], m.part[j]) << "column " << j;
  }
  for (int p = 0; p < rd->ncols; ++p) EXPECT_EQ(kept[p], 1) << "presolved column " << p;
  // Each row: the master and at most one subproblem.
  std::vector<std::set<int>> blocks(rd->nrows);
  for (int p = 0; p < rd->ncols; ++p)
    for (int64_t k = rd->matbeg[p]; k < rd->matbeg[p] + rd->matcnt[p]; ++k)
      if (rd->matval[k] != 0 && red->benders->partition[p] > 0) blocks[rd->matind[k]].insert(red->benders->partition[p]);
  for (int i = 0; i < rd->nrows; ++i) EXPECT_LE(blocks[i].size(), 1u) << "presolved row " << i;
  // The known solution, crushed, satisfies the presolved rows and bounds.
  std::vector<double> y(rd->ncols);
  ASSERT_EQ(post_crush_x(env, lp, known.data(), y.data()), 0);
  for (int p = 0; p < rd->ncols; ++p) {
    EXPECT_GE(y[p], rd->lb[p] - 1e-6) << "presolved column " << p;
    EXPECT_LE(y[p], rd->ub[p] + 1e-6) << "presolved column " << p;
  }
  std::vector<double> act(rd->nrows, 0.0);
  for (int p = 0; p < rd->ncols; ++p)
    for (int64_t k = rd->matbeg[p]; k < rd->matbeg[p] + rd->matcnt[p]; ++k) act[rd->matind[k]] += rd->matval[k] * y[p];
  for (int i = 0; i < rd->nrows; ++i) {
    const double t = 1e-6 * (1 + std::fabs(rd->rhs[i]));
    if (rd->sense[i] == 'L') { EXPECT_LE(act[i], rd->rhs[i] + t) << "presolved row " << i; }
    if (rd->sense[i] == 'G') { EXPECT_GE(act[i], rd->rhs[i] - t) << "presolved row " << i; }
    if (rd->sense[i] == 'E') { EXPECT_NEAR(act[i], rd->rhs[i], t) << "presolved row " << i; }
  }
}

}  // namespace bendtest
