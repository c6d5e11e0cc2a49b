// ratio_int: what the primal and the dual ratio tests share (primal/ratio.cpp,
// dual/ratio.cpp): the length weight of a candidate's column and the reset of a
// test's results.  Only the two ratio-test units include it.
#pragma once

#include "problem/problem.h"
#include "simplex/shared/ratio_record.h"

// The length weight of a candidate's column: columns below `weighted` (the
// structural columns, unless weighting is off) weigh their nonzero count less
// a half, capped at 50; every other column 0.4999.
inline double spx_ratio_column_weight(const RatioTestState *s, int col, int weighted) {
  if (col < weighted) {
    int k = s->column_lengths[col];
    return k >= 50 ? 50.0 : k - 0.5;
  }
  return 0.4999;
}

// The weighting bound of this test: none (-1) after singularity repairs or
// with a Markowitz threshold of 0.1 or more, else the state's.
inline int spx_ratio_weighting(const RatioTestState *s, const vrnlp *lp) {
  const BasisHeader *bh = lp->basis_header;
  if (bh && (bh->nrepairs > 0 || bh->markowitz >= 0.1)) return -1;
  return s->weighted_columns;
}

// A test's results before it runs: no index, step and bound 1e75 (none), no
// objective change, empty flip and passed lists.
inline void spx_ratio_reset_results(RatioTestState *s) {
  s->result_index = -1;
  s->result_bound_status = 1;
  s->result_step = 1e75;
  s->result_bound = 1e75;
  s->result_objective_change = 0;
  s->flip_end = s->flip_count = 0;
  s->passed_count = 0;
}
