// user_cuts: the problem's user cuts and lazy constraints (problem/mip_data/user_cuts.h),
// mapped into the presolved space and loaded into the MIP object's user-cut
// and lazy-constraint cut sets at the start of a solve.
#pragma once

struct Environment;
struct vrnlp;
struct CutSet;
struct UserRowSet;

// Rebuilds the MIP object's user-cut set (and with the lazy flag its
// lazy-constraint set) from the UserRowSets of rows_lp; nothing when mip_lp is
// not valid or has no MIP object.  A lazy constraint that cannot be mapped, or
// whose mapped row is not finite, fails the load with 1121: a lazy constraint
// must not be lost.
int cut_crush_user_rows(Environment *env, vrnlp *rows_lp, vrnlp *mip_lp, int lazy);
// Maps every row of the set into lp's presolved columns (when lp holds presolve
// data; else unchanged) and adds it to the cut set with the type and rank 1.
// *unmapped: rows that could not be mapped or were rejected as not finite.
int cut_crush_rows_into_cutset(Environment *env, vrnlp *lp, CutSet *set, int type, const UserRowSet *rows,
                               int *unmapped);
