// sep_farkas: cuts learned from LPs that failed (see sep_farkas.cpp for the method).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct CutPool;

// The level of the infeasibility cuts of a MIP object: -1 when the covers and
// MIR settings are both off or moderate, 1 under the MIP emphasis that raises
// both to aggressive, else 0.  Level 1 or more lets node processing learn from
// infeasible node LPs; level 2 or more also from LPs stopped at the objective
// limit (and lifts the rank limit).
int cut_farkas_level(const MipObject *mip);

// The proof inequality of lp, an LP that is infeasible (status 3, dual
// simplex) or stopped at the objective limit (status 12): the rows combined
// with the Farkas certificate or the duals (plus the objective row and the
// cutoff), read as  sum val[k] x_ind[k] <= *rhs  over the columns, columns of
// tiny coefficient or fixed in the global bounds moved to the right-hand side.
// ind/val hold one entry per column.  *count 0 (status 0) when the LP gives
// no usable proof; *rank 2100000000 when the proof leans on node-local rows.
// 0 or 1001.
int cut_farkas_inequality(Environment *env, vrnlp *problem, vrnlp *lp, MipSearchRecord *search, MipObject *mip,
                          int *rank, int *count, double *rhs, int32_t *ind, double *val);

// Learns a cut from the failed lp: the proof inequality, restricted to the
// node's bound changes when no point is given, strengthened, used to tighten
// the global bounds (under the MIP object's write lock), and stored as an MIR
// cut (type 5) when it is violated by more than 0.1, else (with a point, and
// covers neither off nor moderate) as the knapsack cover of the row that the
// point violates (type 0): into the MIP object's rejected-cut set (install
// 0), or into the pool's slot, the pool and the LP as a row (install 1).  0
// without work for a quadratic problem or without a pool; 0, 1001 or a
// callee's status.
int cut_separate_farkas(Environment *env, vrnlp *problem, vrnlp *lp, const double *point, MipSearchRecord *search,
                        MipObject *mip, CutPool *pool, int slot, int install);
