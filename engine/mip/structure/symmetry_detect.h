// symmetry_detect: the detection of a MIP's symmetry as the search asks for
// it.  These entries read what the symmetry area below does not know of: the
// MIP object's bounds, the MIP display (whether the automorphism search prints
// its result line), the symmetry and reduction parameters that decide whether
// and how a group is looked for, and, at the root, orbital probing and the
// bound fixing by symmetric patterns.  The graph, the search and the group
// record they use are the symmetry area's.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct GeneratorList;
struct OrbitPartition;
struct SymmetryGroup;

// ---- detection -----------------------------------------------------------------------
// The MIP's symmetry under the MIP object's current bounds (or the problem's
// own without one): builds the graph, searches it, turns the generators into
// symmetric patterns and installs the problem's SymmetryGroup.  work_allowance
// 0: no limit of its own.  A stop status is mapped to its MIP form.  Problems
// with quadratic parts, indicator constraints, fewer than two columns or rows,
// or fewer than three nonzeros get no group (status 0).
int sym_detect_symmetry(Environment *env, vrnlp *lp, MipObject *mip, double work_allowance);
// The group under given bounds: mode 1 (MIP: installs the group), 0 (LP: fills
// the two partitions).  The search prints its result line without a MIP
// object, and with one under the MIP display.
int sym_compute_group(Environment *env, vrnlp *lp, MipObject *mip, OrbitPartition *columns, OrbitPartition *rows,
                      const double *lb, const double *ub, double work_allowance, int mode);

// ---- the root's symmetry step ---------------------------------------------------------
// At the root of a MIP search: when the problem has no group yet, the
// symmetry parameter is -1 or above 1, hidden parameter 2112 is on, the reduce
// parameter is 3 and neither lp nor original (when given) holds lazy
// constraints, detects the group of lp under the MIP object's bounds (at
// level 2 the symmetric pattern finder builds it).  The
// group is installed before any search thread starts.  At symmetry level 4,
// with a group and the root LP solution x (null when the root LP is not
// optimal), the MIP object's bounds are then fixed by symmetric patterns;
// when that fixes nothing and the group was found here, orbital probing
// (hidden parameter 2156; on by default when probing is) may raise lower
// bounds (hidden parameter 2156 at 1: repeated while it finds something, at
// most 20 rounds).  *fixed (may be null) receives the bounds changed.  0 or
// a status.
int sym_root_symmetry(Environment *env, vrnlp *lp, vrnlp *original, MipObject *mip, const double *x,
                      int64_t *fixed);
// The symmetry step of the root cut loop's sixth round, under the gate of
// sym_root_symmetry minus level 2: when the problem has no group yet (the
// bounds the rounds fixed may have made one), detects it under the MIP
// object's bounds; at level 4, with a group found here and the optimal LP
// solution x (null otherwise), the bounds are fixed by symmetric patterns.
// *fixed (may be null) the bounds changed; *found (may be null) the group
// found here, null when none was or one was held already.  0 or a status.
int sym_round_symmetry(Environment *env, vrnlp *lp, vrnlp *original, MipObject *mip, const double *x,
                       int64_t *fixed, const SymmetryGroup **found);

// ---- symmetry in MIP presolve -----------------------------------------------------------
// The search (mode 3) on the arrays of the problem's presolve record
// (sym_search_presolve_record), printing its result line without a MIP object
// and with one under the MIP display.  0, 1001 or a stop status.
int sym_presolve_detect(Environment *env, vrnlp *lp, MipObject *mip, GeneratorList *list,
                        OrbitPartition *column_partition, int32_t *row_snapshot, int32_t *row_orbit,
                        int32_t *column_orbit, const double *lb, const double *ub, double work_allowance);
// The generators the presolve symmetry step kept in original's presolve
// record (after repeated presolves, the newest record of its chain), when lp
// is that record's presolved problem: mapped to lp's
// columns, checked on lp under the MIP object's bounds and turned into lp's
// group without a new search.  *taken 1 when the list served lp: lp then has
// the group of the generators that held, or none when no generator held (the
// presolve's search stands for lp's, so the root searches no more).  The
// record's list is freed (it stays after a failed conversion).  0, 1001.
int sym_take_presolve_generators(Environment *env, vrnlp *lp, vrnlp *original, MipObject *mip, int *taken);
