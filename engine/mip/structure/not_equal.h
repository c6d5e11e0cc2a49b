// not_equal: not-equal pairs from switch-row disjunctions and the
// all-different sets of the not-equal graph.
//
// A pair of rows  a (x - y) + c z  {<=, >=}  beta  with a binary switch z that
// forces x above y by some gap when z = 0 and y above x when z = 1 (or the
// other way round) says that x and y differ by at least that gap.  The pairs
// found in the rows of a MIP form the not-equal graph; its greedy cliques of
// three or more columns are all-different sets, kept in a CliqueTable (members
// are column numbers plus 1, kind CLIQUE_KIND_CONFLICT) with the smallest and
// the largest gap inside each set.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct CliqueTable;

// One not-equal pair found in the rows.
struct NeqPair {
  int32_t col_lo;      // the smaller of the two column indices
  int32_t col_hi;      // the larger
  int32_t switch_col;  // the binary column that forces them apart
  double gap;          // the smallest forced separation
};

// Orders pairs by col_lo, then col_hi ascending, then gap descending (then the
// switch column, so that the order is total); negative, 0 or positive.
int cut_neq_compare_pairs(const NeqPair *a, const NeqPair *b);

// The not-equal pairs of the rows of problem (its MIP object's types, bounds
// and row-wise copy) grouped into all-different sets.  Outputs nulled first;
// nothing (status 0, outputs null) without a MIP object or without pairs.
// On success *table holds the sets and *min_gaps / *max_gaps one entry per set.
// 0 or 1001 (nothing handed out).
int cut_neq_find_pairs(Environment *env, vrnlp *problem, CliqueTable **table, double **min_gaps, double **max_gaps);

// Greedy cliques of at least 3 columns of the not-equal graph of the pairs
// (sorted by cut_neq_compare_pairs, one per column pair) over n columns; equal
// sets enter the table once.  0 or 1001 (nothing handed out).
int cut_neq_build_sets(Environment *env, int n, const NeqPair *pairs, int64_t pair_count, CliqueTable **table,
                       double **min_gaps, double **max_gaps);
