// parity: parity links and parity rows.
//
// A parity link is a binary y of positive cost in exactly two rows that force
// y >= |x1 - x2| (an XOR link) or y >= |1 - x1 - x2| (an XNOR link) over two
// binary partners of cost 0.  The links are reduced in the MIP presolve, and
// the odd triangles of links give three-term cuts at the root.  A parity row
// sum x_i - 2z = b  (x binary, z integer) says that the x sum has the parity
// of b; the parity rows together form a linear system over GF(2) that can
// prove the MIP infeasible or fix its columns.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct CutSet;
struct Gf2Matrix;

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
