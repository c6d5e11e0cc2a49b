// sep_alldiff: all-different sets and their cuts.
//
// The not-equal pairs of the rows (structure/not_equal.h) form the not-equal
// graph; its greedy cliques of three or more columns are all-different sets,
// kept in a CliqueTable (members are column numbers plus 1, kind
// CLIQUE_KIND_CONFLICT) with the smallest and the largest gap inside each set.
//
// k columns pairwise at least g apart take, sorted, values at least g, 2g, ...
// above the smallest, so
//   k (L + g (k-1)/2)  <=  sum x  <=  k (U - g (k-1)/2)
// with L the smallest lower and U the largest upper bound of the members.  The
// separator adds the violated side (or the equation both collapse to) as an
// implied-bound cut (type 8); a set whose range cannot hold its members proves
// the MIP infeasible at the root.
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct CliqueTable;

// The all-different sets of a MIP object (held in its alldiff_data slot).
struct AllDiffData {
  CliqueTable *sets;  // the sets; each member is a column number plus 1
  double *min_gap;    // [set count] g of each set; 0 for a set that is not used
  double *max_gap;    // [set count] largest pair gap inside each set (kept, not used for cuts)
};

// Root set-up, once per MIP object: the sets of the rows (hidden parameter
// 2204 switches the search off), checked against their columns' ranges and
// stored in the object's slot.  0, 1001, or 101 (an incumbent exists) / 103
// (none) when a set cannot fit into its columns' range.
int cut_alldiff_init(Environment *env, vrnlp *problem, MipObject *mip);
// A deep copy for a worker MIP object; a null source gives a null copy.  1001.
int cut_alldiff_copy(Environment *env, AllDiffData **copy, const AllDiffData *source);
// Frees the data and nulls *data; null is ignored.
void cut_alldiff_free(Environment *env, AllDiffData **data);
// The separator is cut_separate_alldiff (cuts.h): for each used set of
// fewer than 100 members the violated side of its sum inequalities at the
// search record's LP point, as a type-8 cut in the pool's slot.
