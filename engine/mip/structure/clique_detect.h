// clique_detect: clique detection from the rows into the MIP object's clique
// table.
//
// Detection reads the MIP object's row-wise copy.  A row over +-1 binaries
// whose right-hand side makes at most one literal true is a clique as it
// stands; every other row side is turned into its binary knapsack, from which
// the pairs of items that cannot both be 1 give cliques; the row pairs of
// row_pairs give more knapsacks; a type-1 SOS set over 0-1 binaries is a clique;
// indicators whose bounds on one column exclude each other cannot both be
// active.  Everything found holds at every feasible point, because each clique
// comes from a relaxation of one row (or two rows combined), one SOS set or two
// indicators over the global bounds.
// Literals are those of the clique table: +(j+1) for x_j, -(j+1) for 1 - x_j.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct CliqueTable;

// 1 for the row classes whose rows are clique rows as they stand (1, 2, 4, 5,
// 7 and 8 of row_classes: partitioning and packing rows over +-1 binaries).
int cut_row_kind_gives_clique(int kind);
// The cliques of the knapsack  sum w_i y_i <= capacity  (y_i = x_j, or 1 - x_j
// when complemented): the run of the heaviest items of which every two exceed
// the capacity, then per lighter item the clique of it with the heavy items it
// cannot share the knapsack with.  Stops once the table holds member_limit
// members.  0 or the table's status.
int cut_add_knapsack_cliques(Environment *env, CliqueTable *table, int count, const int32_t *columns,
                             const double *weights, const int32_t *complemented, double capacity,
                             int64_t member_limit);
// Fills the MIP object's clique table from the model: clique rows, knapsack
// sides of the other rows (fixing binaries that alone exceed a side), the
// aggregated row pairs (a pair whose inequality is one clique leaves the
// list), type-1 SOS sets over 0-1 binaries, the indicators that bound a common
// column (pairs and runs of them that exclude each other); then rebuilds the
// table on the current bounds.  The SOS sets and the indicator set come from
// the problem.  0 or 1001.
int cut_build_clique_table(Environment *env, vrnlp *lp, MipObject *mip);
