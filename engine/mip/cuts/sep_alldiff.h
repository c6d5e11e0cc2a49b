// sep_alldiff: not-equal pairs, all-different sets and their cuts.
//
// A pair of rows  a (x - y) + c z  {<=, >=}  beta  with a binary switch z that
// forces x above y by some gap when z = 0 and y above x when z = 1 (or the
// other way round) says that x and y differ by at least that gap.  The pairs
// found in the rows of a MIP form the not-equal graph; its greedy cliques of
// three or more columns are all-different sets, kept in a CliqueTable (members
// are column numbers plus 1, kind CLIQUE_KIND_CONFLICT) with the smallest and
// the largest gap inside each set.
//
// k columns pairwise at least g apart take, sorted, values at least g, 2g, ...
// above the smallest, so
//   k (L + g (k-1)/2)  <=  sum x  <=  k (U - g (k-1)/2)
// with L the smallest lower and U the largest upper bound of the members.  The
// separator adds the violated side (or the equation both collapse to) as an
// implied-bound cut (type 8); a set whose range cannot hold its members proves
// the MIP infeasible at the root.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct CliqueTable;

// One not-equal pair found in the rows.
struct NeqPair {
  int32_t col_lo;      // the smaller of the two column indices
  int32_t col_hi;      // the larger
  int32_t switch_col;  // the binary column that forces them apart
  double gap;          // the smallest forced separation
};

// The all-different sets of a MIP object (held in its alldiff_data slot).
struct AllDiffData {
  CliqueTable *sets;  // the sets; each member is a column number plus 1
  double *min_gap;    // [set count] g of each set; 0 for a set that is not used
  double *max_gap;    // [set count] largest pair gap inside each set (kept, not used for cuts)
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

// Root set-up, once per MIP object: the sets of the rows (hidden parameter
// 2204 switches the search off), checked against their columns' ranges and
// stored in the object's slot.  0, 1001, or 101 (an incumbent exists) / 103
// (none) when a set cannot fit into its columns' range.
int cut_alldiff_init(Environment *env, vrnlp *problem, MipObject *mip);
// A deep copy for a worker MIP object; a null source gives a null copy.  1001.
int cut_alldiff_copy(Environment *env, AllDiffData **copy, const AllDiffData *source);
// Frees the data and nulls *data; null is ignored.
void cut_alldiff_free(Environment *env, AllDiffData **data);
// The separator is cut_separate_alldiff (cutsep.h): for each used set of
// fewer than 100 members the violated side of its sum inequalities at the
// search record's LP point, as a type-8 cut in the pool's slot.
