// combinatorial: the combinatorial separators over binaries.
//
// - sep_clique.cpp: the clique cut separator, which reads the MIP object's
//   clique table;
// - sep_zerohalf.cpp: zero-half cuts from odd combinations of integer rows,
//   found by elimination over GF(2).
//
// The structures of the rows they and their callers read come with this
// header: the clique detection that fills the table
// (structure/clique_detect.h), the row pairs (structure/row_pairs.h), and the
// parity links and parity rows with the three-term cuts of odd link triangles
// (structure/parity.h).
//
// Literals are those of the clique table: +(j+1) for x_j, -(j+1) for 1 - x_j.
#pragma once

#include <cstdint>

#include "mip/structure/clique_detect.h"
#include "mip/structure/parity.h"
#include "mip/structure/row_pairs.h"


struct Environment;
struct vrnlp;
struct MipObject;
struct CutPool;

constexpr int CUT_TYPE_CLIQUE = 3;     // "Cliques", row letter 'q'
constexpr int CUT_TYPE_ZEROHALF = 9;   // "ZeroHalf"
constexpr int CUT_TYPE_LIFTPROJ = 14;  // "LiftProj": the parity link cuts go under it

// --- the clique separator -----------------------------------------------------------
// cut_separate_cliques (cuts.h) reads the point from the search record.  Its
// body on an explicit point and pool: cliques of the table violated at x
// (stored ones, grown, and ones grown from single literals), lifted and added
// to the slot as clique cuts; at most cut_limit cuts, stopping once the
// nonzeros added reach nonzero_limit.  0, 1001 or the pool's status.
int cut_separate_cliques_at_point(Environment *env, vrnlp *lp, MipObject *mip, const double *x, CutPool *pool,
                                  int cut_limit, int64_t nonzero_limit, int slot, int *cuts, int64_t *nonzeros);

// --- zero-half cuts ---------------------------------------------------------------------
// cut_separate_zerohalf (cuts.h): the context's rows (all of them at the
// root, the model rows at a node) give zero-half cuts, collected in a private
// set, selected, and copied into the pool's slot.

