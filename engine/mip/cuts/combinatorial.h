// combinatorial: the combinatorial separators over binaries and parities.
//
// - sep_clique.cpp: clique detection from the rows (set-packing rows, knapsack
//   sides, aggregated row pairs, type-1 SOS sets) into the MIP object's clique
//   table, and the clique cut separator that reads the table;
// - mip/structure/row_pairs.cpp: row pairs whose non-binary parts cancel, and the binary
//   inequality of a pair;
// - sep_zerohalf.cpp: zero-half cuts from odd combinations of integer rows,
//   found by elimination over GF(2);
// - mip/structure/parity.cpp: parity links (y >= |x1 - x2| or y >= |1 - x1 - x2|) in the MIP
//   presolve and at the root, parity rows (sum of binaries - 2z = b) at the
//   root and the three-term cuts of odd link triangles.
//
// Literals are those of the clique table: +(j+1) for x_j, -(j+1) for 1 - x_j.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct SeparationContext;
struct CliqueTable;
struct CutPool;
struct CutSet;
struct Gf2Matrix;
struct PresolveRecord;

constexpr int CUT_TYPE_CLIQUE = 3;     // "Cliques", row letter 'q'
constexpr int CUT_TYPE_ZEROHALF = 9;   // "ZeroHalf"
constexpr int CUT_TYPE_LIFTPROJ = 14;  // "LiftProj": the parity link cuts go under it

// --- clique detection -------------------------------------------------------------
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
// list), type-1 SOS sets over 0-1 binaries; then rebuilds the table on the
// current bounds.  The SOS sets come from the problem.  0 or 1001.
int cut_build_clique_table(Environment *env, vrnlp *lp, MipObject *mip);

// --- the clique separator -----------------------------------------------------------
// cut_separate_cliques (cutsep.h) reads the point from the search record.  Its
// body on an explicit point and pool: cliques of the table violated at x
// (stored ones, grown, and ones grown from single literals), lifted and added
// to the slot as clique cuts; at most cut_limit cuts, stopping once the
// nonzeros added reach nonzero_limit.  0, 1001 or the pool's status.
int cut_separate_cliques_at_point(Environment *env, vrnlp *lp, MipObject *mip, const double *x, CutPool *pool,
                                  int cut_limit, int64_t nonzero_limit, int slot, int *cuts, int64_t *nonzeros);

// --- row pairs ------------------------------------------------------------------------
// Pairs of rows (a, b) with  sigma a + lambda b  free of non-binary columns; the
// list lives in the MIP object's aggregation field.  -1 rows mark a dropped pair.
struct RowPairList {
  int32_t count;
  int32_t *first_row;
  int32_t *second_row;
  double *multiplier;
};
// Builds the list (replacing an earlier one): none when the model has no
// binary or only binaries, or no pair qualifies.  0, 1001 or a stop status.
int cut_find_row_pairs(Environment *env, vrnlp *lp, MipObject *mip);
// The binary inequality  sum coef_j x_j <= *rhs  of the pair (count 0 when it
// is empty or can never be violated).  dense: n doubles, zero on entry and
// exit; columns/coefficients: room for both rows' entries.
int cut_aggregate_row_pair(Environment *env, vrnlp *lp, MipObject *mip, int first, int second, double *dense,
                           double multiplier, int *count, double *rhs, int32_t *columns, double *coefficients);
// Makes every coefficient positive by complementing the columns with a
// negative (or zero) coefficient; flags 1 for the complemented ones.
void cut_complement_negative(Environment *env, const char *types, int count, double *rhs, const int32_t *columns,
                             double *coefficients, int32_t *complemented);
void cut_drop_row_pairs_of_row(Environment *env, RowPairList *list, int row);
// The MipObject's row pairs: their count, with the arrays (null, 0 without a list).
int cut_row_pair_arrays(const MipObject *mip, const int32_t **first, const int32_t **second,
                        const double **multiplier);
void cut_free_row_pairs(Environment *env, RowPairList **list_p);
int cut_clone_row_pairs(Environment *env, RowPairList **out, const RowPairList *list);

// --- zero-half cuts ---------------------------------------------------------------------
// cut_separate_zerohalf (cutsep.h): the context's rows (all of them at the
// root, the model rows at a node) give zero-half cuts, collected in a private
// set, selected, and copied into the pool's slot.

// --- parity links and parity rows ----------------------------------------------------------
// One link y >= |x1 - x2| (kind 0) or y >= |1 - x1 - x2| (kind 1) on its rows,
// on the lists of both partners.
struct XorRelation;
struct XorListNode {
  XorListNode *prev, *next;
  XorRelation *owner;
  int32_t in_list;
};
struct XorRelation {
  int32_t aux;
  int32_t low_partner, high_partner;
  int32_t row1, row2;
  int32_t kind;
  XorListNode low_node, high_node;
};
int par_add_relation(Environment *env, int aux, int a, int b, int row1, int row2, int kind, XorListNode **lists);
void par_free_relation(Environment *env, XorRelation *relation, XorListNode **lists);
void par_free_relation_lists(Environment *env, XorListNode ***lists_p, int n);
// The parity-link reduction of the MIP presolve on lp's presolve record: an
// auxiliary binary of positive cost in exactly two rows y >= |x1 - x2| (or
// y >= |1 - x1 - x2|) over binary partners of cost 0 is a link.  A partner in
// nothing but its links is chosen freely: in one link it follows the other
// partner (the auxiliary fixed at 0, the rows removed); in two links the
// second auxiliary duplicates the first or the dearer one goes to 0 (one of
// each kind over one partner: the cheaper auxiliary is 1); duplicates among
// more links merge.  0, 1001 or a presolve service's status.
int par_presolve_xor(Environment *env, vrnlp *lp);
// Three-term cuts  y_ab + y_ac + y_bc >= 1  of the odd triangles of parity
// links into set, under cut type `type`.  0, 1001 or the set's status.
int par_separate_link_cuts(Environment *env, vrnlp *lp, CutSet *set, int type);

// Parity rows  sum x - 2z = b  of the problem, in the MIP object's parity slot.
struct ParityRows {
  int32_t *rows;       // [count] parity rows, ascending
  int32_t *row_slot;   // [row_total] position in rows, or -1
  int32_t col_total;
  int32_t row_total;
  int32_t count;
};
int par_detect_rows(Environment *env, vrnlp *lp, MipObject *mip);
// The GF(2) system of the parity rows over their free columns (nothing built
// when none is free).
int par_build_system(Environment *env, const ParityRows *rows, vrnlp *lp, MipObject *mip, const double *lower,
                     const double *upper, Gf2Matrix **matrix, int32_t **column_map, int *free_columns,
                     uint8_t **parity);
// Solves the parity system on the MIP object's bounds: 0 (columns fixed when
// the solution is unique), 103 infeasible (101 with an incumbent), 1001 or a
// stop status.
int par_fix_by_parity(Environment *env, vrnlp *lp, MipObject *mip);
// The same on given bound arrays; *infeasible 1 instead of 101/103.
int par_fix_by_parity_bounds(Environment *env, vrnlp *lp, MipObject *mip, double *lower, double *upper,
                             int *infeasible);
int par_free_rows(Environment *env, ParityRows **rows_p);
int par_copy_rows(Environment *env, ParityRows **out, const ParityRows *source);
